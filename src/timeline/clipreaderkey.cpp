#include "clipreaderkey.h"

#include "media/libavinput.h"

#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace routereel {

namespace {

// The clip's header, read through plain files only; none when it cannot be read.
FormatContextPtr openedHeader(const QString &path)
{
    const QString name = libavFileName(path);
    if (name.isEmpty())
        return nullptr;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext *raw = nullptr;
    const int opened = avformat_open_input(&raw, name.toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    return FormatContextPtr(opened < 0 ? nullptr : raw);
}

QString soundLayout(const AVChannelLayout &layout)
{
    char name[128] = {};
    return av_channel_layout_describe(&layout, name, sizeof name) < 0 ? QString::number(layout.nb_channels)
                                                                         : QString::fromLatin1(name);
}

} // namespace

int heldPictures(const QString &path, int stream, int fallback)
{
    const FormatContextPtr context = openedHeader(path);
    if (!context || stream < 0 || unsigned(stream) >= context->nb_streams)
        return fallback;
    // The decoder reads its parameter sets from the header when it opens, no picture needed.
    const AVCodecParameters *parameters = context->streams[stream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    CodecContextPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fallback;
    return parameters->extradata_size > 0 ? decoder->has_b_frames : fallback;
}

QString clipReaderKey(const QString &path)
{
    const FormatContextPtr context = openedHeader(path);
    if (!context)
        return {};
    // An MPEG-TS clip's parameter sets come before each of its keyframes, where
    // every piece starts: its decoder takes the next clip's as they come. Its
    // header tells nothing of its streams' shapes: those are read from its first packets.
    const bool setsTravel = QByteArray(context->iformat->name).split(',').contains("mpegts");
    if (setsTravel && avformat_find_stream_info(context.get(), nullptr) < 0)
        return {};
    QStringList streams{QString::fromLatin1(context->iformat->name)};
    bool pictureSetsKnown = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        const AVCodecParameters *p = stream->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (setsTravel ? p->width > 0 : p->extradata_size > 0))
            pictureSetsKnown = true;
        const QByteArray sets = setsTravel ? QByteArray()
                                           : QByteArray(reinterpret_cast<const char *>(p->extradata), p->extradata_size);
        streams << QStringLiteral("%1:%2:%3:%4x%5:%6:%7/%8:%9/%10:%11:%12:%13")
                       .arg(p->codec_type)
                       .arg(p->codec_id)
                       .arg(p->profile)
                       .arg(p->width)
                       .arg(p->height)
                       .arg(p->format)
                       .arg(stream->time_base.num)
                       .arg(stream->time_base.den)
                       .arg(stream->r_frame_rate.num)
                       .arg(stream->r_frame_rate.den)
                       .arg(p->sample_rate)
                       .arg(soundLayout(p->ch_layout))
                       .arg(QString::fromLatin1(sets.toHex()));
    }
    return pictureSetsKnown ? streams.join(QLatin1Char(';')) : QString();
}

} // namespace routereel
