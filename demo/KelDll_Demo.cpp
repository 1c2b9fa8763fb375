// KelDll_Demo: the Qt 6 window of Parts 6.1 to 6.4. Put libKelDll.so and Kel.cfg beside it.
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
