// The floor of the start-up benchmark: a bare Qt WebEngine view of the
// program's window size showing one static document, with nothing else. It
// draws its frames as the program does (the program's own choice of
// renderer), so that both draw the same way on any machine.
#include "../../src/shell/window/SceneRenderer.h"

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 4)
        return 2;
    chooseSceneRenderer();
    QWebEngineView view;
    view.resize(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    view.show();
    return QApplication::exec();
}
