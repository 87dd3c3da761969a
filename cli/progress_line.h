// Progress on a console: one line rewritten in place on a terminal, plain
// lines when the output is a file or a pipe.
#pragma once

#include <cstdio>
#include <string>

class CProgressLine {
public:
    explicit CProgressLine(std::FILE* out);
    ~CProgressLine() { Finish(); }

    // The latest progress; printed when it changed.
    void Update(const std::string& text);
    // A message that stays (an item's error, a notice).
    void Message(const std::string& text);
    // Leaves the terminal on a fresh line.
    void Finish();

private:
    void Clear();

    std::FILE* m_out;
    bool m_live;
    bool m_shown = false; // a live line is on screen
    std::string m_last;
};
