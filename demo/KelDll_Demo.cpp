// KelDll_Demo: the demo's Qt 6 window. Put libKelDll.so and Kel.cfg beside it.
#include <QApplication>

#include "TMainForm.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setStyle(QStringLiteral("Fusion"));
    TMainForm form;
    form.show();
    return application.exec();
}
