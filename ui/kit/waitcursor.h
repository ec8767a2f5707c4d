#pragma once

// The application's wait cursor for as long as one operation runs: shown once, given back once, and given
// back at the latest when the holder goes, so that a dialog destroyed mid-request leaves no cursor behind.
// GUI thread only.

namespace OstGui {

class WaitCursor
{
public:
    WaitCursor() = default;
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

    // Sets the override cursor and lets pending events other than user input run once, so that it shows.
    void show();
    void restore();
    bool isShown() const { return m_shown; }

private:
    bool m_shown = false;
};

} // namespace OstGui
