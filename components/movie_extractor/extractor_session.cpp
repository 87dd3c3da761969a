// The request loop: one open file at a time, every answer a token first.
#include "components/movie_extractor/extractor_session.h"

namespace qzb_extractor {
namespace {

constexpr int kExitDone = 0;
constexpr int kExitOutOfStep = 2;
constexpr int kExitWriteFailed = 3;

bool SendToken(ByteSink& out, Token token) {
    uint8_t bytes[kTokenSize];
    TokenToBytes(token, bytes);
    return out.Write(bytes, sizeof bytes);
}

// Meant for answers other than Ok; the callers handle Ok first, since it would come out as Error
// here.
Token TokenFor(Answer a) {
    return a == Answer::Bad ? Token::Bad : Token::Error;
}

bool FrameRequestInBounds(const FrameParams& p) {
    return p.position >= 0 && p.width <= kMaxFrameSide && p.height <= kMaxFrameSide;
}

// Keeps the state of the one file between requests. Handle returns false only when an answer could
// not be written; a request that merely fails is answered with a token, and the loop goes on.
class Session {
public:
    Session(ByteSink& out, IMovieBackend& backend) : m_out(out), m_backend(backend) {}
    ~Session() { CloseFile(); }

    bool Handle(const Request& r) {
        switch (r.token) {
        case Token::Open:
            return Open(r);
        case Token::Properties:
            return Properties();
        case Token::Load:
            return Load(r.frame);
        case Token::Close:
            CloseFile();
            return true;
        default:
            return SendToken(m_out, Token::Error); // the frame list is not offered
        }
    }

private:
    enum class State { None, Open, Bad };

    // Sends no answer: the outcome is kept in m_state, and the next Properties or Load reports it.
    // An empty path, or one that PathToUtf8 refuses, gives Bad without asking the backend.
    bool Open(const Request& r) {
        CloseFile();
        std::string path;
        if (!r.path.empty() && PathToUtf8(r.path, &path) && m_backend.Open(path, r.formatCode))
            m_state = State::Open;
        else
            m_state = State::Bad;
        return true;
    }

    bool Properties() {
        // Bad reports an Open that failed; with no file open the answer is Error.
        if (m_state != State::Open)
            return SendToken(m_out, m_state == State::Bad ? Token::Bad : Token::Error);
        PropertiesRecord record;
        const Answer a = m_backend.Properties(&record);
        if (a != Answer::Ok) return SendToken(m_out, TokenFor(a));
        return SendToken(m_out, Token::Properties) &&
               m_out.Write(record.Bytes(), kPropertiesRecordSize);
    }

    bool Load(const FrameParams& params) {
        if (m_state != State::Open)
            return SendToken(m_out, m_state == State::Bad ? Token::Bad : Token::Error);
        // Checked before the backend sees the numbers, so it gets no negative position and no side
        // above kMaxFrameSide.
        if (!FrameRequestInBounds(params)) return SendToken(m_out, Token::Error);
        FrameHeader header;
        std::vector<uint8_t> data;
        const Answer a = m_backend.Frame(params, &header, &data);
        if (a != Answer::Ok) return SendToken(m_out, TokenFor(a));
        // The header announces how many bytes follow, so a mismatch would put the reader out of
        // step. A picture 3 wide and 2 high has rows of 12 bytes and needs 24. BgrStride returns
        // 64 bits, which keeps the product from wrapping.
        if (data.size() != header.dataSize ||
            header.dataSize != BgrStride(header.width) * header.height)
            return SendToken(m_out, Token::Error);
        uint8_t head[kFrameHeaderSize];
        FrameHeaderToBytes(header, head);
        return SendToken(m_out, Token::Load) && m_out.Write(head, sizeof head) &&
               m_out.Write(data.data(), data.size());
    }

    void CloseFile() {
        // Close reaches the backend only after an Open that succeeded, and only once for it.
        if (m_state == State::Open) m_backend.Close();
        m_state = State::None;
    }

    ByteSink& m_out;
    IMovieBackend& m_backend;
    State m_state = State::None;
};

} // namespace

int RunSession(ByteSource& in, ByteSink& out, IMovieBackend& backend) {
    Session session(out, backend);
    for (;;) {
        Request request;
        switch (ReadRequest(in, &request)) {
        case ParseStatus::EndOfInput:
            return kExitDone;
        case ParseStatus::Malformed:
            // The result of this write is not needed: the session ends here either way.
            SendToken(out, Token::Error);
            return kExitOutOfStep;
        case ParseStatus::Ok:
            break;
        }
        if (!session.Handle(request)) return kExitWriteFailed;
    }
}

} // namespace qzb_extractor
