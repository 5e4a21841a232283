// The profile is saved after each change of the computer-side folders, not only at quit. Changes
// that come close together (a download storing messages one by one) are saved together: the
// first change asks for a save after kDelayMs, later ones join it. Quit saves at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class ProfileAutosave {
public:
    static constexpr int kDelayMs = 2000;

    // save: writes the profile, false with the reason. schedule: calls OnTimer once after the
    // given milliseconds.
    ProfileAutosave(std::function<bool(std::string*)> save, std::function<void(int)> schedule)
        : m_save(std::move(save)), m_schedule(std::move(schedule)) {}

    // A computer-side folder changed.
    void Changed();
    // The scheduled save is due.
    void OnTimer();
    // At quit: saves now, pending or not. Answers whether the file was written.
    bool Flush();

    bool Pending() const { return m_pending; }
    // The first failure after a good save, once, for the user; nullopt otherwise.
    std::optional<std::string> TakeFailureNotice();

private:
    bool SaveNow();

    std::function<bool(std::string*)> m_save;
    std::function<void(int)> m_schedule;
    bool m_pending = false;
    bool m_scheduled = false;
    bool m_failing = false;
    std::optional<std::string> m_notice;
};
