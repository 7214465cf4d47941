#pragma once

#include "services/chats/DomainService.h"

#include <QCoro/QCoroTask>
#include <QtCore/QStringList>

// Texts of a thread translated by the server.
class Translation : public DomainService {
    Q_OBJECT
public:
    using DomainService::DomainService;

    // The empty text when the server names none.
    QCoro::Task<QString> translate(QString text, QString targetLanguage);
    // The texts translated, in the same order.
    QCoro::Task<QStringList> translateBatch(QStringList texts, QString targetLanguage);
};
