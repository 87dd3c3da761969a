/*
 * Writes progress text in one of two ways, chosen at construction by whether the stream is a
 * terminal. On a terminal, Update wipes the old line through Clear and writes the new one without
 * a newline; otherwise PrintPlain decides whether the text deserves a line. Message prints a
 * lasting line and, on a terminal, puts the latest progress back below it.
 */
#include "cli/progress_line.h"

#include <cctype>
#include <unistd.h>

namespace {
// The text without its numbers: what is being done, not how far.
std::string Shape(const std::string& text) {
    std::string shape;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) shape += c;
    return shape;
}
} // namespace

CProgressLine::CProgressLine(std::FILE* out, int plainIntervalMs)
    : m_out(out), m_live(::isatty(::fileno(out)) == 1), m_interval(plainIntervalMs) {}

void CProgressLine::PrintPlain(const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    std::string shape = Shape(text);
    // At the default interval "10%" and, a second later, "11%" share the shape "%", so the second
    // is dropped.
    if (shape == m_printedShape && now - m_printedAt < m_interval) return;
    m_printedShape = std::move(shape);
    m_printedAt = now;
    std::fprintf(m_out, "%s\n", text.c_str());
}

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
        PrintPlain(text);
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
