// The floor the panel's start-up is measured against: a bare Qt dialog of the panel's size with
// five labels, nothing loaded on top of what showing it takes.
//
//   floor_dialog [WIDTH HEIGHT]

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int width = argc > 2 ? std::atoi(argv[1]) : 310;
    const int height = argc > 2 ? std::atoi(argv[2]) : 400;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("floor"));
    auto* layout = new QVBoxLayout(&dialog);
    for (int i = 1; i <= 5; ++i) layout->addWidget(new QLabel(QStringLiteral("Label %1").arg(i), &dialog));
    dialog.setFixedSize(width, height);
    dialog.show();
    return app.exec();
}
