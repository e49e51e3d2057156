// Draws a movie from one of the project's SVG drawings and writes it as an animated WebP with alpha.
//
//   nocturo-movie-maker <recipe> <output.webp>
//
// A recipe is a small text file, one instruction per line ('#' starts a comment):
//
//   art <file.svg>            the drawing, relative to the recipe
//   canvas <width> <height>   the movie's size in pixels
//   place <x> <y> [<scale>]   where the drawing's top-left corner goes, and its scale (default 0 0 1)
//   seconds <s>               the movie's length
//   fps <n>                   frames per second
//   loop forever|once         an endless loop, or played once (its last frame stays on screen)
//   quality <0-100>           colour quality of the lossy encoding; alpha is always kept exactly
//   pivot <id> <fx> <fy>      the point an element scales and turns around, as fractions of its bounds
//                             (default 0.5 0.5, its centre)
//   animate <id> <property> <from> <to> <curve> [<start> <end>]
//        property: x, y (moves, in the drawing's units), scale, scale-x, scale-y, rotate (degrees),
//        opacity
//        curve: linear, ease (in and out), wave (there and back again), wave*N (N times)
//        start, end: the part of the movie it takes, as fractions of its length (default 0 1);
//        before it the value is <from>; after it <to> (a wave is back at <from>). Several lines on one
//        element add their moves and turns and multiply their scales and opacities.
//
// Each frame is the drawing with every animated element's transform and opacity set for that
// moment, rendered with Qt's SVG renderer.

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTextStream>

#include <webp/encode.h>
#include <webp/mux.h>

namespace {

enum class Property { x, y, scale, scaleX, scaleY, rotate, opacity };
enum class CurveKind { linear, ease, wave };

struct Track {
    QString element;
    Property property;
    double from;
    double to;
    CurveKind curve;
    int waves = 1;
    double start = 0;
    double end = 1;
};

struct Recipe {
    QString art;
    int width = 0;
    int height = 0;
    double placeX = 0;
    double placeY = 0;
    double placeScale = 1;
    double seconds = 0;
    int fps = 0;
    bool loops = true;
    int quality = 80;
    std::map<QString, QPointF> pivots;
    std::vector<Track> tracks;
};

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

double number(const QStringList& words, int index, const QString& line)
{
    bool ok = false;
    const double value = index < words.size() ? words[index].toDouble(&ok) : 0;
    if (!ok || !std::isfinite(value)) {
        fail(QStringLiteral("not a number in: ") + line);
    }
    return value;
}

Recipe readRecipe(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(QStringLiteral("cannot read ") + path);
    }
    Recipe recipe;
    const QDir folder = QFileInfo(path).absoluteDir();
    QTextStream in(&file);
    while (!in.atEnd()) {
        QString line = in.readLine();
        line = line.left(line.indexOf(QLatin1Char('#')) < 0 ? line.size() : line.indexOf(QLatin1Char('#')));
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            continue;
        }
        const QString& word = words[0];
        if (word == QLatin1String("art") && words.size() == 2) {
            recipe.art = folder.filePath(words[1]);
        } else if (word == QLatin1String("canvas") && words.size() == 3) {
            recipe.width = static_cast<int>(number(words, 1, line));
            recipe.height = static_cast<int>(number(words, 2, line));
        } else if (word == QLatin1String("place") && (words.size() == 3 || words.size() == 4)) {
            recipe.placeX = number(words, 1, line);
            recipe.placeY = number(words, 2, line);
            recipe.placeScale = words.size() == 4 ? number(words, 3, line) : 1;
        } else if (word == QLatin1String("seconds") && words.size() == 2) {
            recipe.seconds = number(words, 1, line);
        } else if (word == QLatin1String("fps") && words.size() == 2) {
            recipe.fps = static_cast<int>(number(words, 1, line));
        } else if (word == QLatin1String("loop") && words.size() == 2
            && (words[1] == QLatin1String("forever") || words[1] == QLatin1String("once"))) {
            recipe.loops = words[1] == QLatin1String("forever");
        } else if (word == QLatin1String("quality") && words.size() == 2) {
            recipe.quality = static_cast<int>(number(words, 1, line));
        } else if (word == QLatin1String("pivot") && words.size() == 4) {
            recipe.pivots[words[1]] = QPointF(number(words, 2, line), number(words, 3, line));
        } else if (word == QLatin1String("animate") && (words.size() == 6 || words.size() == 8)) {
            static const std::map<QString, Property> properties { { QStringLiteral("x"), Property::x },
                { QStringLiteral("y"), Property::y }, { QStringLiteral("scale"), Property::scale },
                { QStringLiteral("scale-x"), Property::scaleX },
                { QStringLiteral("scale-y"), Property::scaleY },
                { QStringLiteral("rotate"), Property::rotate },
                { QStringLiteral("opacity"), Property::opacity } };
            static const std::map<QString, CurveKind> curves { { QStringLiteral("linear"),
                                                                   CurveKind::linear },
                { QStringLiteral("ease"), CurveKind::ease }, { QStringLiteral("wave"), CurveKind::wave } };
            const auto property = properties.find(words[2]);
            const QStringList curveWords = words[5].split(QLatin1Char('*'));
            const auto curve = curves.find(curveWords[0]);
            int waves = 1;
            if (curveWords.size() == 2 && curve != curves.end() && curve->second == CurveKind::wave) {
                waves = curveWords[1].toInt();
            } else if (curveWords.size() != 1) {
                waves = 0;
            }
            if (waves < 1) {
                fail(QStringLiteral("unknown curve in: ") + line);
            }
            if (property == properties.end() || curve == curves.end()) {
                fail(QStringLiteral("unknown property or curve in: ") + line);
            }
            Track track { words[1], property->second, number(words, 3, line), number(words, 4, line),
                curve->second, waves };
            if (words.size() == 8) {
                track.start = number(words, 6, line);
                track.end = number(words, 7, line);
                if (!(track.start >= 0 && track.start < track.end && track.end <= 1)) {
                    fail(QStringLiteral("the window must lie within 0 to 1 in: ") + line);
                }
            }
            recipe.tracks.push_back(track);
        } else {
            fail(QStringLiteral("cannot read the line: ") + line);
        }
    }
    if (recipe.art.isEmpty() || recipe.width <= 0 || recipe.height <= 0 || recipe.seconds <= 0
        || recipe.fps <= 0 || recipe.quality < 0 || recipe.quality > 100) {
        fail(QStringLiteral("the recipe needs art, a canvas, seconds and fps: ") + path);
    }
    return recipe;
}

// The track's value at `t` (0 to 1 through the movie).
double valueAt(const Track& track, double t)
{
    const double local = std::clamp((t - track.start) / (track.end - track.start), 0.0, 1.0);
    double progress = local;
    switch (track.curve) {
    case CurveKind::linear:
        break;
    case CurveKind::ease:
        progress = (1 - std::cos(M_PI * local)) / 2;
        break;
    case CurveKind::wave:
        progress = (1 - std::cos(2 * M_PI * track.waves * local)) / 2;
        break;
    }
    return track.from + (track.to - track.from) * progress;
}

QDomElement findElement(const QDomElement& root, const QString& id)
{
    if (root.attribute(QStringLiteral("id")) == id) {
        return root;
    }
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (const QDomElement found = findElement(child, id); !found.isNull()) {
            return found;
        }
    }
    return {};
}

struct Pose {
    double x = 0;
    double y = 0;
    double scaleX = 1;
    double scaleY = 1;
    double rotate = 0;
    double opacity = 1;
};

QString formatted(double v)
{
    return QString::number(v, 'f', 3);
}

// The drawing as it stands at `t`.
QByteArray frameSvg(
    const QDomDocument& original, const Recipe& recipe, const std::map<QString, QRectF>& bounds, double t)
{
    std::map<QString, Pose> poses;
    for (const Track& track : recipe.tracks) {
        Pose& pose = poses[track.element];
        const double v = valueAt(track, t);
        switch (track.property) {
        case Property::x:
            pose.x += v;
            break;
        case Property::y:
            pose.y += v;
            break;
        case Property::scale:
            pose.scaleX *= v;
            pose.scaleY *= v;
            break;
        case Property::scaleX:
            pose.scaleX *= v;
            break;
        case Property::scaleY:
            pose.scaleY *= v;
            break;
        case Property::rotate:
            pose.rotate += v;
            break;
        case Property::opacity:
            pose.opacity *= v;
            break;
        }
    }
    QDomDocument document = original.cloneNode(true).toDocument();
    for (const auto& [id, pose] : poses) {
        QDomElement element = findElement(document.documentElement(), id);
        const QRectF box = bounds.at(id);
        const auto pivot = recipe.pivots.count(id) ? recipe.pivots.at(id) : QPointF(0.5, 0.5);
        const double px = box.x() + pivot.x() * box.width();
        const double py = box.y() + pivot.y() * box.height();
        // Applied in the parent's coordinates, before the element's own transform.
        const QString move
            = QStringLiteral("translate(%1 %2) translate(%3 %4) rotate(%5) scale(%6 %7) translate(%8 %9) ")
                  .arg(formatted(pose.x), formatted(pose.y), formatted(px), formatted(py),
                      formatted(pose.rotate), formatted(pose.scaleX), formatted(pose.scaleY), formatted(-px),
                      formatted(-py));
        element.setAttribute(
            QStringLiteral("transform"), move + element.attribute(QStringLiteral("transform")));
        const double opacity = element.attribute(QStringLiteral("opacity"), QStringLiteral("1")).toDouble();
        element.setAttribute(
            QStringLiteral("opacity"), formatted(std::clamp(opacity * pose.opacity, 0.0, 1.0)));
    }
    return document.toByteArray();
}

struct Encoder {
    WebPAnimEncoder* encoder = nullptr;
    ~Encoder()
    {
        if (encoder) {
            WebPAnimEncoderDelete(encoder);
        }
    }
};

void make(const Recipe& recipe, const QString& output)
{
    QFile art(recipe.art);
    QDomDocument document;
    if (!art.open(QIODevice::ReadOnly) || !document.setContent(&art)) {
        fail(QStringLiteral("cannot read the drawing ") + recipe.art);
    }
    QSvgRenderer still(document.toByteArray());
    if (!still.isValid()) {
        fail(QStringLiteral("not a drawing: ") + recipe.art);
    }
    const QSizeF drawing = still.viewBoxF().size();
    std::map<QString, QRectF> bounds;
    for (const Track& track : recipe.tracks) {
        if (findElement(document.documentElement(), track.element).isNull()) {
            fail(QStringLiteral("no element \"") + track.element + QStringLiteral("\" in ") + recipe.art);
        }
        bounds[track.element] = still.boundsOnElement(track.element);
    }

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        fail(QStringLiteral("libwebp version mismatch"));
    }
    // WebP counts plays: 0 is endless, 1 plays once.
    options.anim_params.loop_count = recipe.loops ? 0 : 1;
    options.anim_params.bgcolor = 0x00000000;
    Encoder encoder { WebPAnimEncoderNew(recipe.width, recipe.height, &options) };
    if (!encoder.encoder) {
        fail(QStringLiteral("cannot start the encoder"));
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        fail(QStringLiteral("libwebp version mismatch"));
    }
    config.quality = static_cast<float>(recipe.quality);
    config.alpha_quality = 100;
    config.alpha_compression = 1; // lossless alpha: transparent stays transparent, opaque stays opaque
    config.method = 4;

    const int frames = std::max(1, static_cast<int>(std::lround(recipe.seconds * recipe.fps)));
    for (int i = 0; i < frames; ++i) {
        // A loop's frames stop short of the end, which is its first frame again.
        const double t = recipe.loops ? double(i) / frames : (frames == 1 ? 1.0 : double(i) / (frames - 1));
        QSvgRenderer renderer(frameSvg(document, recipe, bounds, t));
        QImage image(recipe.width, recipe.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter,
                QRectF(recipe.placeX, recipe.placeY, drawing.width() * recipe.placeScale,
                    drawing.height() * recipe.placeScale));
        }
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = recipe.width;
        picture.height = recipe.height;
        if (!WebPPictureImportRGBA(&picture, rgba.constBits(), static_cast<int>(rgba.bytesPerLine()))) {
            fail(QStringLiteral("out of memory"));
        }
        const int timestamp = static_cast<int>(std::lround(i * 1000.0 / recipe.fps));
        const bool added = WebPAnimEncoderAdd(encoder.encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        if (!added) {
            fail(QStringLiteral("cannot encode frame ") + QString::number(i));
        }
    }
    WebPAnimEncoderAdd(
        encoder.encoder, nullptr, static_cast<int>(std::lround(frames * 1000.0 / recipe.fps)), nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.encoder, &data)) {
        fail(QStringLiteral("cannot assemble the movie"));
    }
    QSaveFile out(output);
    const bool written = out.open(QIODevice::WriteOnly)
        && out.write(reinterpret_cast<const char*>(data.bytes), static_cast<qint64>(data.size))
            == static_cast<qint64>(data.size)
        && out.commit();
    WebPDataClear(&data);
    if (!written) {
        fail(QStringLiteral("cannot write ") + output);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: nocturo-movie-maker <recipe> <output.webp>\n");
        return 2;
    }
    // Drawing needs no display, and a build has no use for the platform's notes.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    QGuiApplication application(argc, argv);
    try {
        make(readRecipe(QString::fromLocal8Bit(argv[1])), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nocturo-movie-maker: %s\n", error.what());
        return 1;
    }
    return 0;
}
