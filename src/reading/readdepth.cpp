// The depth of reading ahead, per device: see readdepth.h.
#include "reading/readdepth.h"

#include <algorithm>

namespace pairsift {

// Cold reads drive a small state machine per device, guarded by m_mutex: coldFileRead registers a
// device on its first read, measure times it at Shallow and then at Deep, and publish copies the
// depth in force to a fixed array that depthFor reads without the lock. starved restarts the
// timings in hand. A fixed depth above 0 bypasses all of this; a negative one is clamped to 0 and
// so means measured.
ReadDepth::ReadDepth(int fixed)
    : m_fixed(std::clamp(fixed, 0, MaxDepth))
{
}

int ReadDepth::depthFor(quint64 device) const
{
    if (m_fixed > 0)
        return m_fixed;
    // Pairs with the release store in publish: the device and first depth of every slot below
    // count are visible here, and slots are never removed or reordered.
    const int count = m_publishedCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (m_published[i].device.load(std::memory_order_relaxed) == device)
            return std::max(m_published[i].depth.load(std::memory_order_relaxed), Shallow);
    }
    // A device not met yet is measured from the shallow end; one past the
    // few a search is expected to meet is not measured at all.
    return count < PublishedDevices ? Shallow : Deep;
}

int ReadDepth::chosenDepth(quint64 device) const
{
    if (m_fixed > 0)
        return m_fixed;
    std::lock_guard lock(m_mutex);
    for (const Device &state : m_devices) {
        if (state.device == device)
            return state.chosen;
    }
    return 0;
}

void ReadDepth::coldFileRead(quint64 device, qint64 bytes, Clock::time_point when)
{
    if (m_fixed > 0)
        return;
    // Once a device is chosen its cold reads end here without the lock. A stale false only costs
    // the lock, since the stage is checked again under it.
    const int count = m_publishedCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (m_published[i].device.load(std::memory_order_relaxed) == device &&
            m_published[i].chosen.load(std::memory_order_relaxed))
            return;
    }
    std::lock_guard lock(m_mutex);
    Device *state = nullptr;
    for (Device &known : m_devices) {
        if (known.device == device)
            state = &known;
    }
    if (!state) {
        if (m_devices.size() >= PublishedDevices)
            return;
        Device fresh;
        fresh.device = device;
        fresh.skip = Shallow;
        m_devices.push_back(fresh);
        m_measuring.fetch_add(1, std::memory_order_relaxed);
        state = &m_devices.back();
        publish(device, Shallow);
    }
    if (state->stage != Stage::Chosen)
        measure(*state, bytes, when);
}

// Call with m_mutex held. The read that brings skip to 0 only starts the clock; its bytes are not
// counted.
void ReadDepth::measure(Device &state, qint64 bytes, Clock::time_point when)
{
    if (state.skip > 0) {
        // Reads started at the depth before: the clock starts at the last.
        if (--state.skip == 0)
            state.since = when;
        return;
    }
    ++state.reads;
    state.work += std::max<qint64>(bytes, 0) + FileCost;
    const auto elapsed = when - state.since;
    // 64 reads within 10 ms keep counting until 40 ms have passed, while 4 large files suffice
    // after 200 ms. Either way elapsed is above zero for the division below.
    const bool enough = (state.reads >= MeasuredReads && elapsed >= MeasuredTime) ||
                        (state.reads >= FewReads && elapsed >= LongMeasuredTime);
    if (!enough)
        return;
    const double rate =
        double(state.work) /
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    state.reads = 0;
    state.work = 0;
    if (state.stage == Stage::Shallow) {
        state.shallowRate = rate;
        state.stage = Stage::Deep;
        state.skip = Deep;
        publish(state.device, Deep);
        return;
    }
    state.stage = Stage::Chosen;
    m_measuring.fetch_sub(1, std::memory_order_relaxed);
    // For example, 64 files of 256 KiB count as 32 MiB of work; if Shallow took 80 ms, Deep is
    // kept only at 64 ms or less.
    state.chosen = rate >= DeepGain * state.shallowRate ? Deep : Shallow;
    publish(state.device, state.chosen);
    for (Published &published : m_published) {
        if (published.device.load(std::memory_order_relaxed) == state.device)
            published.chosen.store(true, std::memory_order_relaxed);
    }
}

void ReadDepth::starved()
{
    if (m_measuring.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard lock(m_mutex);
    for (Device &state : m_devices) {
        if (state.stage == Stage::Chosen)
            continue;
        // At least one read must pass to restart the clock; a larger skip stays, as reads from the
        // earlier depth may still be arriving.
        state.skip = std::max(state.skip, 1);
        state.reads = 0;
        state.work = 0;
    }
}

void ReadDepth::publish(quint64 device, int depth)
{
    const int count = m_publishedCount.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        if (m_published[i].device.load(std::memory_order_relaxed) == device) {
            m_published[i].depth.store(depth, std::memory_order_relaxed);
            return;
        }
    }
    if (count >= PublishedDevices)
        return;
    m_published[count].device.store(device, std::memory_order_relaxed);
    m_published[count].depth.store(depth, std::memory_order_relaxed);
    // Stored last, so a lock-free reader never sees a slot before it is filled.
    m_publishedCount.store(count + 1, std::memory_order_release);
}

} // namespace pairsift
