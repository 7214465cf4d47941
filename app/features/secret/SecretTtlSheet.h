#pragma once

#include "widgets/popup/SheetDialog.h"

#include <QCoro/QCoroTask>

#include <optional>

// The self-destruct timer picker: a heading with what the timer does and one
// row for each of the 21 choices ("ttl-" and the seconds), the current one
// checked. Its rows scroll when the window is short of room.
class SecretTtlSheet : public SheetDialog {
    Q_OBJECT
public:
    SecretTtlSheet(QWidget *context, qint64 current);

    static const QList<qint64> &choices();
    // The chosen seconds, or none when the sheet was dismissed.
    static QCoro::Task<std::optional<qint64>> pick(QWidget *context, qint64 current);
};
