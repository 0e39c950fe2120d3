/*
 * Decodes Ogg Vorbis with vorbisfile, which pulls its bytes through three callbacks over the
 * clip's memory. The constructor opens the stream and reads its format; Read then continues from
 * wherever the last Read or Seek left off. The stream shares ownership of the clip, so the bytes
 * outlive the decoder.
 */
#include "engine/audio/ogg_stream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace engine::audio {

namespace {

struct MemoryStream {
    const std::byte* data;
    size_t size;
    size_t position = 0;
};

// Follows fread: a short count means the end was reached. Position never exceeds size, so the
// subtraction cannot wrap.
size_t Read(void* out, size_t size, size_t count, void* source) {
    auto* s = static_cast<MemoryStream*>(source);
    const size_t wanted = size * count;
    const size_t n = std::min(wanted, s->size - s->position);
    if (n != 0) std::memcpy(out, s->data + s->position, n);  // an empty clip's data may be null
    s->position += n;
    return size ? n / size : 0;
}

// The end itself is a valid target, which lets the library measure the stream. A refused seek
// leaves the position alone.
int Seek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<MemoryStream*>(source);
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                                        : static_cast<int64_t>(s->size);
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(s->size)) return -1;
    s->position = static_cast<size_t>(target);
    return 0;
}

long Tell(void* source) {
    return static_cast<long>(static_cast<MemoryStream*>(source)->position);
}

}  // namespace

struct OggStream::State {
    MemoryStream stream;
    OggVorbis_File file{};
};

OggStream::OggStream(std::shared_ptr<const ClipData> clip) : _clip(std::move(clip)) {
    // The library keeps a pointer to the stream member, so State lives on the heap at a fixed
    // address.
    _state = std::make_unique<State>(State{{_clip->ogg.data(), _clip->ogg.size()}});
    // Full names are needed because the members Read and Seek hide the callbacks. There is no
    // close callback, as the clip owns the bytes.
    ov_callbacks callbacks{::engine::audio::Read, ::engine::audio::Seek, nullptr, Tell};
    if (ov_open_callbacks(&_state->stream, &_state->file, nullptr, 0, callbacks) != 0) {
        _state.reset();
        throw AudioClipError("audio clip '" + _clip->name + "' is not an Ogg Vorbis stream");
    }
    vorbis_info* info = ov_info(&_state->file, -1);
    _channels = info ? info->channels : 0;
    _frequency = info ? static_cast<int32_t>(info->rate) : 0;
    _frames = ov_pcm_total(&_state->file, -1);
}

OggStream::~OggStream() {
    if (_state) ov_clear(&_state->file);
}

int64_t OggStream::Read(std::vector<float>& out, int64_t frames) {
    int64_t got = 0;
    int section = 0;
    while (got < frames) {
        float** channels = nullptr;
        const long n =
            ov_read_float(&_state->file, &channels, static_cast<int>(std::min<int64_t>(frames - got, 4096)), &section);
        if (n == 0) break;
        if (n < 0) throw AudioClipError("audio clip '" + _clip->name + "' is damaged");
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n) * _channels);
        float* dst = out.data() + at;
        // The library returns one array per channel; this weaves L0 L1 and R0 R1 into L0 R0 L1 R1.
        for (long f = 0; f < n; ++f)
            for (int c = 0; c < _channels; ++c) *dst++ = channels[c][f];
        got += n;
    }
    return got;
}

bool OggStream::Seek(int64_t frame) {
    return ov_pcm_seek(&_state->file, frame) == 0;
}

}  // namespace engine::audio
