#include "engine/audio/audio_clip.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace engine::audio {

namespace {

// Reads the clip's bytes from memory for libvorbisfile.
struct MemoryStream {
    const std::byte* data;
    size_t size;
    size_t position = 0;
};

size_t Read(void* out, size_t size, size_t count, void* source) {
    auto* s = static_cast<MemoryStream*>(source);
    const size_t wanted = size * count;
    const size_t n = std::min(wanted, s->size - s->position);
    if (n != 0) std::memcpy(out, s->data + s->position, n);  // an empty clip's data may be null
    s->position += n;
    return size ? n / size : 0;
}

int Seek(void* source, ogg_int64_t offset, int whence) {
    auto* s = static_cast<MemoryStream*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                                                                : static_cast<int64_t>(s->size);
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(s->size)) return -1;
    s->position = static_cast<size_t>(target);
    return 0;
}

long Tell(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->position); }

// An open decoder over the bytes; closed on every path.
class Decoder {
public:
    Decoder(const std::vector<std::byte>& bytes, const std::string& name) : _stream{bytes.data(), bytes.size()} {
        ov_callbacks callbacks{Read, Seek, nullptr, Tell};
        if (ov_open_callbacks(&_stream, &_file, nullptr, 0, callbacks) != 0)
            throw AudioClipError("audio clip '" + name + "' is not an Ogg Vorbis stream");
        _open = true;
    }
    ~Decoder() {
        if (_open) ov_clear(&_file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    OggVorbis_File& File() { return _file; }

private:
    MemoryStream _stream;
    OggVorbis_File _file{};
    bool _open = false;
};

}  // namespace

void AudioClip::Describe(ClassBuilder<AudioClip>& c) {
    c.Name("AudioClip").Namespace("Engine")
        .Property("name", [](const AudioClip& a) { return a.Name(); })
        .Property("channels", &AudioClip::Channels)
        .Property("frequency", &AudioClip::Frequency)
        .Property("samples", &AudioClip::Samples)
        .Property("length", &AudioClip::Length);
}

std::shared_ptr<AudioClip> AudioClip::FromOggVorbis(std::vector<std::byte> bytes, std::string name) {
    std::shared_ptr<AudioClip> clip(new AudioClip(std::move(name), std::move(bytes)));
    Decoder decoder(clip->_bytes, clip->Name());
    vorbis_info* info = ov_info(&decoder.File(), -1);
    const ogg_int64_t samples = ov_pcm_total(&decoder.File(), -1);
    if (!info || samples < 0) throw AudioClipError("audio clip '" + clip->Name() + "' has no readable length");
    clip->_channels = info->channels;
    clip->_frequency = static_cast<int32_t>(info->rate);
    clip->_samples = samples;
    return clip;
}

std::vector<float> AudioClip::DecodePcm() const {
    Decoder decoder(_bytes, Name());
    std::vector<float> pcm;
    pcm.reserve(static_cast<size_t>(_samples * _channels));
    int section = 0;
    for (;;) {
        float** channels = nullptr;
        const long frames = ov_read_float(&decoder.File(), &channels, 4096, &section);
        if (frames == 0) break;
        if (frames < 0) throw AudioClipError("audio clip '" + Name() + "' is damaged");
        for (long f = 0; f < frames; ++f)
            for (int c = 0; c < _channels; ++c) pcm.push_back(channels[c][f]);
    }
    return pcm;
}

}  // namespace engine::audio
