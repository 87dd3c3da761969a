// The per-user window directory: a top-level window that other processes must
// find by its title listens on a Unix socket named from that title, in a
// folder only its user can enter. A message to it is one request line that the
// window answers once it has handled it, so the sender waits as a synchronous
// window message would.
#pragma once

#include <cstdint>
#include <string>

#include "platform/xp_string.h"

// Messages the windows of the suite understand.
constexpr uint32_t kWindowMessagePing = 0;            // is the window there?
constexpr uint32_t kWindowMessageHandoff = 1025;      // a command waits in the handoff file
constexpr uint32_t kWindowMessageBringForward = 1026; // a minimised window comes back maximised

// $XDG_RUNTIME_DIR when it is set, else the temporary folder; empty when
// neither names a folder.
std::string XpRuntimeFolder();
// The folder of the window directory, made when missing (mode 0700); empty
// when it cannot be made or is not this user's own private folder.
std::string XpWindowDirectory();
// Where the window of that title listens.
std::string XpWindowSocketPath(const XpString& title);

// One request taken from a window's socket: answer it with Reply (once).
class XpWindowRequest {
public:
    XpWindowRequest() = default;
    XpWindowRequest(int fd, uint32_t message) : m_fd(fd), m_message(message) {}
    XpWindowRequest(XpWindowRequest&& other) noexcept;
    XpWindowRequest& operator=(XpWindowRequest&& other) noexcept;
    XpWindowRequest(const XpWindowRequest&) = delete;
    XpWindowRequest& operator=(const XpWindowRequest&) = delete;
    ~XpWindowRequest(); // a request not answered is closed unanswered

    uint32_t Message() const { return m_message; }
    void Reply(uint32_t result);

private:
    int m_fd = -1;
    uint32_t m_message = 0;
};

// A window's name in the directory, held from Register until destruction.
class XpWindowRegistration {
public:
    XpWindowRegistration() = default;
    ~XpWindowRegistration();
    XpWindowRegistration(const XpWindowRegistration&) = delete;
    XpWindowRegistration& operator=(const XpWindowRegistration&) = delete;

    // Takes the title's name. False when a live window of this user already
    // holds it (it is never taken over) or the directory cannot be used; a
    // name left behind by a window that died is taken.
    bool Register(const XpString& title);
    void Unregister();
    bool IsRegistered() const { return m_fd >= 0; }

    // The listening descriptor (non-blocking): readable when a sender connects.
    int ListenFd() const { return m_fd; }
    // Takes one waiting connection, checks that its peer is this user and
    // reads its request within timeoutMs. False when there was none, the peer
    // is another user, or no request came.
    bool Accept(XpWindowRequest* request, int timeoutMs = 1000);

private:
    int m_fd = -1;
    std::string m_path;
    uint64_t m_inode = 0; // of the socket file this registration made
};

// Sends message to this user's window of that title and waits up to
// timeoutMs (negative: without limit) for its answer. False when no such
// window answers.
bool XpSendWindowMessage(const XpString& title, uint32_t message, uint32_t* result = nullptr,
                         int timeoutMs = 5000);
// A window of that title is there and answers.
bool XpFindWindow(const XpString& title, int timeoutMs = 1000);
