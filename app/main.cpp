#include "core/AppLifecycle.h"
#include "core/channel/AppEntry.h"
#include "core/channel/MethodChannel.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

extern "C" Q_DECL_EXPORT int kestrano_app_start(int argc, const char *const *argv, MethodChannel *links,
                                                 MethodChannel *window, QWidget *container)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    Q_UNUSED(links);
    Q_UNUSED(window);
    if (!container)
        return 1;
    AppLifecycle::instance().setWindow(container->window());
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QWidget(container);
    frame->setObjectName(QStringLiteral("app-frame"));
    layout->addWidget(frame);
    return 0;
}
