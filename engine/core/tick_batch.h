#pragma once
// Work that the frame runs as one call per tick phase rather than one tick per component: a batch that
// dispatches many cheap callbacks itself (the script host's frame messages). Registered with the World for a
// tick kind, it runs right after the component ticks of that phase. It reports its own errors: anything
// that escapes is logged with severity Exception and ends only that batch's call.
namespace engine {

class TickBatch {
public:
    virtual void RunTicks() = 0;
    virtual const char* BatchName() const = 0;  // for the error report

protected:
    ~TickBatch() = default;
};

}  // namespace engine
