#include "cli/progress_line.h"

#include <unistd.h>

CProgressLine::CProgressLine(std::FILE* out) : m_out(out), m_live(::isatty(::fileno(out)) == 1) {}

void CProgressLine::Clear() {
    if (m_live && m_shown) std::fputs("\r\033[K", m_out);
    m_shown = false;
}

void CProgressLine::Update(const std::string& text) {
    if (text.empty() || text == m_last) return;
    m_last = text;
    if (m_live) {
        Clear();
        std::fputs(text.c_str(), m_out);
        m_shown = true;
    } else {
        std::fprintf(m_out, "%s\n", text.c_str());
    }
    std::fflush(m_out);
}

void CProgressLine::Message(const std::string& text) {
    Clear();
    std::fprintf(m_out, "%s\n", text.c_str());
    if (m_live && !m_last.empty()) {
        std::fputs(m_last.c_str(), m_out);
        m_shown = true;
    }
    std::fflush(m_out);
}

void CProgressLine::Finish() {
    Clear();
    std::fflush(m_out);
}
