// The floor for start-up time and memory at rest: a Qt Widgets program that
// shows one window the size of the client's main window with one line of
// Chinese in the client's window font (the same family, size and stand-in
// faces). It honours PEMVARO_EXIT_AFTER_FIRST_PAINT through the client's own
// hook and links nothing beyond Qt Widgets.
//
//   bench_min_window --texts FILE
// draws instead, with QPainter and no widget but the window, the texts the
// client wrote at its first paint (PEMVARO_BENCH_TEXTS, see
// app/ShownTexts.h), each in its font at its place: what the client's own
// texts cost at start-up, apart from its widgets, style sheet and artwork.
#include "app/ExitAfterFirstPaint.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Text {
    QFont font;
    QRect rect;
    int flags = 0;
    QString text;
};

QString unescaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar c = text[++i];
            out += c == QLatin1Char('n') ? QChar(u'\n') : c == QLatin1Char('t') ? QChar(u'\t') : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Text> readTexts(const char* path)
{
    std::vector<Text> texts;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return texts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() != 9) continue;
        Text t;
        t.font.fromString(f[7]);
        t.rect = QRect(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
        t.flags = f[6].toInt();
        t.text = unescaped(f[8]);
        texts.push_back(std::move(t));
    }
    return texts;
}

class TextsWindow : public QWidget {
public:
    explicit TextsWindow(std::vector<Text> texts)
        : texts_(std::move(texts))
    {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (const Text& t : texts_) {
            p.setFont(t.font);
            p.drawText(t.rect, t.flags, t.text);
        }
    }

private:
    std::vector<Text> texts_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The client's stand-ins for its window font, which no Linux machine has.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    if (argc == 3 && std::strcmp(argv[1], "--texts") == 0) {
        // And those of the client's other faces, which its texts may name.
        for (const QString& family : {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("楷体_GB2312")})
            QFont::insertSubstitutions(family,
                {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Serif CJK SC")});
        std::vector<Text> texts = readTexts(argv[2]);
        if (texts.empty()) {
            std::fprintf(stderr, "bench_min_window: no texts in %s\n", argv[2]);
            return 1;
        }
        pemvaro::app::traceStartup("window start");
        TextsWindow window(std::move(texts));
        window.setFixedSize(619, 556);
        pemvaro::app::traceStartup("window built");
        pemvaro::app::installExitAfterFirstPaint(window);
        window.show();
        return app.exec();
    }
    pemvaro::app::traceStartup("window start");
    QWidget window;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window.setFont(font);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("淘宝购物先查返利，省下每一分钱。"), &window), 0, Qt::AlignTop);
    window.setFixedSize(619, 556);
    pemvaro::app::traceStartup("window built");
    pemvaro::app::installExitAfterFirstPaint(window);
    window.show();
    return app.exec();
}
