/*
 * Turns voice commands into sound in two alternating steps: Apply creates, changes and ends
 * voices, then Render adds the running ones into an output block. Start gives a voice one of three
 * sample sources, which MixVoice sees alike as a window of frames with a start and a count. For a
 * clip held whole the window is the entire clip; for a streamed one Refill moves it along with the
 * position. Ending a voice only sets its finished flag, and the erase closing Apply or Render
 * destroys it.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace engine::audio {

// Render subtracts a command's issuedNs from this value, so both must come from the same clock.
int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Frames asked of the stream per refill, about 93 ms of a 44100 Hz clip.
constexpr int64_t kStreamWindowFrames = 4096;

}  // namespace

// Null means the voice has already ended, and commands addressed to it are then dropped. The
// pointer stays good when _voices grows, because the voices are allocated one by one, but not past
// an erase.
Mixer::Voice* Mixer::Find(uint32_t id) {
    for (auto& v : _voices)
        if (v->id == id) return v.get();
    return nullptr;
}

void Mixer::Apply(std::span<VoiceCommand> commands) {
    for (VoiceCommand& c : commands) {
        using K = VoiceCommand::Kind;
        switch (c.kind) {
            case K::Start:
                Start(c);
                break;
            case K::Stop:
                if (Voice* v = Find(c.voice)) v->finished = true;
                break;
            case K::StopGroup:
                for (auto& v : _voices)
                    if (v->group == c.voice) v->finished = true;
                break;
            case K::Pause:
            case K::Resume:
                for (auto& v : _voices)
                    if (v->group == c.voice) v->paused = c.kind == K::Pause;
                break;
            case K::SetGain:
                if (Voice* v = Find(c.voice)) SetGain(*v, c.gainLeft, c.gainRight, true);
                break;
            case K::SetPitch:
                // Clip frames per output frame: a 44100 Hz clip at pitch 1 advances 44100 / 48000
                // = 0.91875. Only the size of the pitch counts here; the direction was settled in
                // Start.
                if (Voice* v = Find(c.voice)) v->step = std::fabs(c.pitch) * v->clip->frequency / kMixRate;
                break;
            case K::SetLoop:
                if (Voice* v = Find(c.voice)) v->loop = c.loop;
                break;
            case K::Seek:
                // Only the position moves. If it leaves a streamed voice's window, MixVoice
                // notices and has Refill seek. A position equal to total is allowed: it ends a
                // plain voice and wraps a looping one to 0.
                if (Voice* v = Find(c.voice))
                    v->position = std::clamp(c.seconds * v->clip->frequency, 0.0, double(v->total));
                break;
        }
    }
    // Voices go before the decoded clips are swept, because a finished voice still holds its clip
    // and would keep the use count above 1.
    std::erase_if(_voices, [](const auto& v) { return v->finished; });
    // Decoded clips no voice and no frame-side clip holds any more are let go.
    std::erase_if(_decoded, [](const auto& entry) { return entry.second.first.use_count() == 1; });
}

// The cache is keyed by the clip's address. Each entry also holds the clip itself, so that address
// cannot be reused by another clip while the entry exists. If decoding throws, nothing is cached.
std::shared_ptr<const std::vector<float>> Mixer::DecodedWhole(const std::shared_ptr<const ClipData>& clip) {
    if (auto it = _decoded.find(clip.get()); it != _decoded.end()) return it->second.second;
    OggStream stream(clip);
    auto pcm = std::make_shared<std::vector<float>>();
    pcm->reserve(static_cast<size_t>(clip->frames * clip->channels));
    // Read appends to pcm and returns 0 at the end, so the loop needs no body.
    while (stream.Read(*pcm, 1 << 16) > 0) {
    }
    std::shared_ptr<const std::vector<float>> shared = std::move(pcm);
    _decoded.emplace(clip.get(), std::make_pair(clip, shared));
    return shared;
}

void Mixer::Start(const VoiceCommand& c) {
    // Returning here, or after a decoding error below, leaves an older voice with the same id
    // playing.
    if (!c.clip || c.clip->channels <= 0 || c.clip->frames <= 0) return;
    auto v = std::make_unique<Voice>();
    v->id = c.voice;
    v->group = c.group;
    v->clip = c.clip;
    v->channels = c.clip->channels;
    v->total = c.clip->frames;
    v->step = std::fabs(c.pitch) * c.clip->frequency / kMixRate;
    v->loop = c.loop;
    v->position = std::clamp(c.seconds * c.clip->frequency, 0.0, double(v->total));
    v->issuedNs = c.issuedNs;
    SetGain(*v, c.gainLeft, c.gainRight, false);
    // A clip without Ogg bytes plays from its pcm, through a pointer that keeps the whole clip
    // alive. Ogg at 44100 Hz is decoded whole up to 4.0 * 44100 = 176400 frames and streamed
    // beyond that.
    try {
        if (c.clip->ogg.empty()) {
            // The clip's own samples, shared without a copy.
            v->whole = std::shared_ptr<const std::vector<float>>(c.clip, &c.clip->pcm);
        } else if (static_cast<double>(c.clip->frames) <= kDecodeWholeSeconds * c.clip->frequency) {
            v->whole = DecodedWhole(c.clip);
            // The decoder may deliver fewer frames than the clip declares. With 1000 stereo frames
            // declared and 1800 floats decoded, total becomes 900, so MixVoice does not read past
            // the samples.
            v->total = std::min<int64_t>(v->total, static_cast<int64_t>(v->whole->size()) / v->channels);
        } else {
            v->stream = std::make_unique<OggStream>(c.clip);
            v->channels = v->stream->Channels();
        }
    } catch (const AudioClipError& e) {
        _problems.emplace_back(e.what());
        return;
    }
    // The window covers the clip from the outset, so Refill is not used for these voices. Reverse
    // needs this too, since a stream's window only grows forwards.
    if (v->whole) {
        v->reverse = c.pitch < 0;
        v->frames = v->whole->data();
        v->windowBegin = 0;
        v->windowCount = v->total;
    }
    // This lookup must precede the push: with no older voice under the id, Find would return the
    // new one and end it at once.
    if (Voice* old = Find(c.voice)) old->finished = true;
    _voices.push_back(std::move(v));
}

void Mixer::SetGain(Voice& v, float left, float right, bool glide) {
    v.targetLeft = left;
    v.targetRight = right;
    if (!glide) {
        v.gainLeft = left;
        v.gainRight = right;
        v.rampFrames = 0;
        return;
    }
    // The glide starts from the gain reached so far, so a change that interrupts another glide
    // does not jump. Going from 0 to 0.5 adds 0.5 / 256, about 0.00195, per output frame.
    v.rampFrames = kGainRampFrames;
    v.rampLeft = (left - v.gainLeft) / kGainRampFrames;
    v.rampRight = (right - v.gainRight) / kGainRampFrames;
}

// Rebuilds the window to begin at `frame`. The window's end always matches streamNext, so frames
// still held are kept and reading simply continues. With window [0, 4096) and frame 4095, one
// frame is kept and 4096 are read, giving [4095, 8192).
bool Mixer::Refill(Voice& v, int64_t frame) {
    const int ch = v.channels;
    std::vector<float> kept;
    int64_t begin = frame;
    if (frame >= v.windowBegin && frame < v.windowBegin + v.windowCount) {
        const auto from = v.window.begin() + (frame - v.windowBegin) * ch;
        kept.assign(from, v.window.end());
    } else if (frame != v.streamNext) {
        if (!v.stream->Seek(frame)) return false;
        v.streamNext = frame;
    }
    v.window = std::move(kept);
    try {
        v.streamNext += v.stream->Read(v.window, kStreamWindowFrames);
    } catch (const AudioClipError& e) {
        _problems.emplace_back(e.what());
        return false;
    }
    v.windowBegin = begin;
    v.windowCount = static_cast<int64_t>(v.window.size()) / ch;
    // The window's storage was replaced and may have moved again while growing, so the old pointer
    // is stale.
    v.frames = v.window.data();
    return v.windowCount > 0;
}

// Adds one voice to `out`, frame by frame or in runs. Each pass of the loop either wraps the
// position, refills the window, writes output or ends the voice.
void Mixer::MixVoice(Voice& v, float* out, int frames) {
    const int ch = v.channels;
    int done = 0;
    while (done < frames) {
        int64_t index = static_cast<int64_t>(v.position);
        if (index >= v.total) {
            if (!v.loop) {
                v.finished = true;
                return;
            }
            // The overshoot is kept so the loop stays in time: with 1000 frames, position 1000.4
            // becomes 0.4.
            v.position = std::fmod(v.position, static_cast<double>(v.total));
            continue;
        }
        const int64_t windowEnd = v.windowBegin + v.windowCount;
        // Interpolation reads frame index and the one after it, so both must lie in the window.
        if (index < v.windowBegin || index + 1 >= windowEnd) {
            if (v.stream && index + 1 < v.total) {
                // A refill can succeed and still lack the second frame when the stream holds less
                // than total promises; without this check the loop would repeat forever.
                if (!Refill(v, index) || v.windowBegin + v.windowCount <= index + 1) {
                    v.finished = true;
                    return;
                }
                continue;
            }
            if (index < v.windowBegin || index >= windowEnd) {  // a stream that ended early
                if (!v.stream || !Refill(v, index)) {
                    v.finished = true;
                    return;
                }
                continue;
            }
            // The clip's last frame has no successor to interpolate towards.
            const float* f = v.frames + (v.reverse ? v.total - 1 - index : index - v.windowBegin) * ch;
            // Mono feeds both sides. At step 0.5, frame 999 of 1000 is played here twice, at 999.0
            // and 999.5.
            const float l = f[0], r = ch > 1 ? f[1] : f[0];
            out[2 * done] += v.gainLeft * l;
            out[2 * done + 1] += v.gainRight * r;
            v.position += v.step;
            ++done;
            continue;
        }
        // A run in which every read stays inside the window: no checks in the loop.
        const double limit = static_cast<double>(windowEnd - 1);
        // With the window ending at 100, position 10.5 and step 2, the run is 88.5 / 2 = 44
        // frames. The last reads at 96.5 and touches frame 97. One frame is always possible,
        // because index + 1 was checked above.
        int64_t run = std::max<int64_t>(1, static_cast<int64_t>((limit - v.position) / v.step));
        run = std::min<int64_t>(run, frames - done);
        const bool ramp = v.rampFrames > 0;
        // The run stops where the glide does, so the per-frame gain change is constant inside the
        // loops.
        if (ramp) run = std::min<int64_t>(run, v.rampFrames);
        // Shifted so that clip frame numbers index it directly, wherever the window begins.
        const float* base = v.frames - v.windowBegin * ch;
        double pos = v.position;
        const double step = v.step;
        float gl = v.gainLeft, gr = v.gainRight;
        const float dl = ramp ? v.rampLeft : 0.0f, dr = ramp ? v.rampRight : 0.0f;
        float* o = out + 2 * done;
        // Backwards, frame i of the run is frame (last - i) of the clip and its successor the one before it.
        const int64_t last = v.total - 1;
        const int64_t dir = v.reverse ? -1 : 1;
        auto at = [&](int64_t i) { return base + (v.reverse ? last - i : i) * ch; };
        if (ch == 1) {
            for (int64_t k = 0; k < run; ++k) {
                const int64_t i = static_cast<int64_t>(pos);
                const float frac = static_cast<float>(pos - static_cast<double>(i));
                const float* a = at(i);
                // From 0.2 towards 0.6 at frac 0.25 this gives 0.3.
                const float s = a[0] + (a[dir] - a[0]) * frac;
                o[2 * k] += gl * s;
                o[2 * k + 1] += gr * s;
                gl += dl;
                gr += dr;
                pos += step;
            }
        } else {
            // Neighbouring frames are ch floats apart. Channels beyond the second are stepped over
            // and not heard.
            const int64_t next = dir * ch;
            for (int64_t k = 0; k < run; ++k) {
                const int64_t i = static_cast<int64_t>(pos);
                const float frac = static_cast<float>(pos - static_cast<double>(i));
                const float* a = at(i);
                const float* b = a + next;
                o[2 * k] += gl * (a[0] + (b[0] - a[0]) * frac);
                o[2 * k + 1] += gr * (a[1] + (b[1] - a[1]) * frac);
                gl += dl;
                gr += dr;
                pos += step;
            }
        }
        v.position = pos;
        if (ramp) {
            v.rampFrames -= static_cast<int>(run);
            if (v.rampFrames == 0) {
                // Land exactly on the target, discarding the rounding error of the repeated
                // additions.
                gl = v.targetLeft;
                gr = v.targetRight;
            }
        }
        v.gainLeft = gl;
        v.gainRight = gr;
        done += static_cast<int>(run);
    }
}

void Mixer::Render(float* out, int frames) {
    // Voices add to the buffer, so it has to start at zero.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * kMixChannels);
    for (auto& v : _voices) {
        if (v->paused || v->finished) continue;
        if (v->step <= 0) continue;  // pitch 0 holds the voice where it is
        MixVoice(*v, out, frames);
        if (!v->rendered) {
            v->rendered = true;
            if (v->issuedNs) _lastStartLatencyNs = SteadyNowNs() - v->issuedNs;
        }
    }
    // Clamped after the sum, not per voice: 0.7 + 0.6 becomes 1.0, while 0.7 - 0.6 stays intact.
    for (int i = 0; i < frames * kMixChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    std::erase_if(_voices, [](const auto& v) { return v->finished; });
}

}  // namespace engine::audio
