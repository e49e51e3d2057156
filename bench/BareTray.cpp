// The yardstick for Nocturo's start-up figures: a bare Qt tray program that shows an icon and reads the
// loopback day once, as the application's first poll does. scripts/bench/startup runs both side by side.
#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap moon(22, 22);
    moon.fill(Qt::transparent);
    {
        QPainter painter(&moon);
        painter.setBrush(Qt::white);
        painter.drawEllipse(3, 3, 16, 16);
    }
    QSystemTrayIcon tray { QIcon(moon) };
    tray.show();

    QNetworkAccessManager network;
    QTimer::singleShot(0, [&network] {
        QNetworkRequest request(QUrl("http://127.0.0.1:3119/api/activity"));
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    });
    return QApplication::exec();
}
