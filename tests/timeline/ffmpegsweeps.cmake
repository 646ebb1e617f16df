# Sweeps that run ffmpeg and ffprobe hundreds of times: started early, as they take minutes.
# Beside the other heavy tests on a busy machine they take several times as long as
# alone: their bound is there to catch a hang.
set_tests_properties(
    "FilterGraphWithFfmpeg.RgbAndGammaTaggedClipsKeepTheirColours"
    PROPERTIES COST 500 TIMEOUT 1800)
