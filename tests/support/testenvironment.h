#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Gives the test process its own empty settings, data and cache folders, so
// tests never see the user's files and can run in parallel.
void setUpIsolatedTestEnvironment();

// Runs the running test again in a child of this program, behind `prefix` (a
// command such as `unshare -n`), in `environment`; the child's own checks decide,
// and a crash or a failure of the child fails the test. Gives the child's output.
QString runThisTestInAChild(const QProcessEnvironment &environment, const QStringList &prefix = {});
