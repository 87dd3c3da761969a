// Progress on a console: one line rewritten in place on a terminal, plain
// lines when the output is a file or a pipe. A log gets a line when the kind
// of work changes (the text without its numbers) and otherwise at most one
// per interval, not one per percent.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class CProgressLine {
public:
    explicit CProgressLine(std::FILE* out, int plainIntervalMs = 3000);
    ~CProgressLine() { Finish(); }

    // The latest progress; printed when it changed.
    void Update(const std::string& text);
    // A message that stays (an item's error, a notice).
    void Message(const std::string& text);
    // Leaves the terminal on a fresh line.
    void Finish();
    // A terminal, where the progress line is rewritten in place.
    bool IsLive() const { return m_live; }

private:
    void Clear();
    void PrintPlain(const std::string& text);

    std::FILE* m_out;
    bool m_live;
    bool m_shown = false; // a live line is on screen
    std::string m_last;
    // Plain lines: what was printed last and when.
    std::chrono::milliseconds m_interval;
    std::string m_printedShape;
    std::chrono::steady_clock::time_point m_printedAt{};
};
