// A file manager's drag in miniature: a small window at (x, y) that drags
// text/uri-list of its file when the mouse is pressed on it, and prints what
// the drop target made of it.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {
class CUriSource : public QWidget {
public:
    explicit CUriSource(QString file) : m_file(std::move(file)) {
        setWindowTitle("uri drag source");
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_file)});
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction);
        std::printf("drop result %d\n", int(result));
        std::fflush(stdout);
    }

private:
    QString m_file;
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 64;
    CUriSource window(QString::fromLocal8Bit(argv[1]));
    window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), 160, 100);
    window.show();
    return app.exec();
}
