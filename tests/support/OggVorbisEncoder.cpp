/*
 * Turns 16-bit PCM into Ogg Vorbis bytes with libvorbis and libogg, and can rewrite the granule
 * position of a finished stream's last page. EncodeOggVorbis sets up the encoder and puts the
 * three header packets on pages of their own. It then feeds all samples at once, marks the end of
 * input, and drains blocks into packets and packets into pages. WithLastGranule walks the page
 * headers to find the final page, patches its granule, and has libogg recompute that page's CRC.
 */
#include "tests/support/OggVorbisEncoder.h"

#include <vorbis/vorbisenc.h>

#include <stdexcept>

namespace kbn::test {
namespace {

void Append(std::vector<uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& pcm, int channels, long sampleRate, int serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.4f) != 0) throw std::runtime_error("vorbisenc");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    std::vector<uint8_t> out;
    ogg_packet headers[3];
    vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
    // The headers are flushed before any audio is fed, so audio packets start on a fresh page.
    for (ogg_packet& header : headers) ogg_stream_packetin(&stream, &header);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

    // Frames per channel, by integer division: 5 samples in 2 channels gives 2 frames, and the odd
    // sample is dropped.
    const auto frames = static_cast<int>(pcm.size() / static_cast<std::size_t>(channels));
    float** buffer = vorbis_analysis_buffer(&dsp, frames);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Deinterleaves channel c of frame i from pcm[i*channels+c]. Dividing by 32768 maps
            // -32768..32767 into -1.0 up to just under 1.0.
            buffer[c][i] = static_cast<float>(pcm[static_cast<std::size_t>(i * channels + c)]) / 32768.0f;
        }
    }
    vorbis_analysis_wrote(&dsp, frames);
    // Writing zero frames ends the input, so blockout returns the final blocks and the last page
    // ends the stream.
    vorbis_analysis_wrote(&dsp, 0);
    ogg_packet packet;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page) != 0) Append(out, page);
        }
    }
    while (ogg_stream_flush(&stream, &page) != 0) Append(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, int64_t granule) {
    // Pages are walked by their headers: 27 bytes, the segment table, the body.
    std::size_t last = 0;
    // Stops when fewer than 27 bytes remain; `last` keeps the start of the last header walked.
    // Byte 26 is the segment count, and each segment-table byte adds to the body length.
    for (std::size_t at = 0; at + 27 <= ogg.size();) {
        last = at;
        const std::size_t segments = ogg[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += ogg[at + 27 + i];
        at += 27 + segments + body;
    }
    // The granule goes little-endian into header bytes 6 to 13, least significant byte first.
    for (int i = 0; i < 8; ++i) ogg[last + 6 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(granule >> (8 * i));
    ogg_page page;
    page.header = ogg.data() + last;
    page.header_len = 27 + ogg[last + 26];
    page.body = ogg.data() + last + static_cast<std::size_t>(page.header_len);
    // The body runs from after the last page's header to the end of the buffer.
    page.body_len = static_cast<long>(ogg.size() - last) - page.header_len;
    // The CRC is recomputed over header and body, because the new granule made the old one wrong.
    ogg_page_checksum_set(&page);
    return ogg;
}

}  // namespace kbn::test
