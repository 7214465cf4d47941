/*
 * Serves polls, map tiles, pictures and media file requests to a client under test, with images
 * drawn on the spot. Polls are kept as JSON in m_polls, with the ballots beside them; a vote from
 * the client or from voteAs() goes through recount(), and the new state is then pushed to the
 * chat. Pictures must be registered with pictureUrl() before they can be fetched. The server and
 * the conversation are held by reference and must outlive this object.
 */
#include "FakeContents.h"

#include "FakeRequest.h"
#include "FakeResponse.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonArray>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace FakeContentsParts {

// Draws a filled image with a faint grid every 32 pixels and an optional centred label, and
// returns it encoded as PNG. A 256-pixel tile gets lines at 0, 32 and so on up to 224, so
// adjoining tiles continue the grid.
QByteArray png(QSize size, const QColor &color, const QString &label = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(QColor(255, 255, 255, 160));
    for (int x = 0; x < size.width(); x += 32)
        painter.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 32)
        painter.drawLine(0, y, size.width(), y);
    if (!label.isEmpty())
        painter.drawText(image.rect(), Qt::AlignCenter, label);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace FakeContentsParts

FakeContents::FakeContents(FakeServer &server, FakeConversation &conversation, QObject *parent)
    : QObject(parent), m_server(server), m_conversation(conversation)
{
    m_server.route("POST", QStringLiteral("/api/v1/chats/{chat}/polls/{poll}/vote"),
                   [this](const FakeRequest &r) { return vote(r); });
    m_server.route("GET", QStringLiteral("/tiles/{z}/{x}/{y}"), [this](const FakeRequest &r) {
        ++m_tileRequests;
        // Land in green, a road grid in white: enough to see a map.
        const QString name = r.param(QStringLiteral("z")) + QLatin1Char('/') + r.param(QStringLiteral("x"));
        // The label holds zoom and column only, such as "3/4" for z = 3 and x = 4, so tiles of one
        // column look alike.
        return FakeResponse::raw(200, FakeContentsParts::png(QSize(256, 256), QColor(0xcfe3c4), name),
                                 "image/png");
    });
    m_server.route("GET", QStringLiteral("/pictures/{name}"), [this](const FakeRequest &r) {
        const QByteArray bytes = m_pictures.value(r.param(QStringLiteral("name")));
        // A lookup of an unregistered name gives empty bytes, which is what marks it as not found.
        if (bytes.isEmpty())
            return FakeResponse::error(404, QStringLiteral("not_found"));
        return FakeResponse::raw(200, bytes, "image/png");
    });
    for (const QByteArray method : {QByteArray("POST"), QByteArray("DELETE")}) {
        // `method` is captured by value because the loop variable is gone by the time a request
        // arrives. Both methods refuse media that is not in m_requestable.
        m_server.route(method, QStringLiteral("/api/v1/media/{id}/requests"),
                       [this, method](const FakeRequest &r) {
                           const QString id = r.param(QStringLiteral("id"));
                           if (!m_requestable.contains(id))
                               return FakeResponse::error(404, QStringLiteral("not_found"),
                                                          QStringLiteral("Media not found"));
                           if (method == "POST")
                               m_fileRequests.insert(id);
                           else
                               m_fileRequests.remove(id);
                           return FakeResponse::noContent();
                       });
    }
}

// The handlers capture `this`, so they must leave the server before the object does. The patterns
// repeat those of the constructor; a route added there needs its removal here.
FakeContents::~FakeContents()
{
    m_server.removeRoute("POST", QStringLiteral("/api/v1/chats/{chat}/polls/{poll}/vote"));
    m_server.removeRoute("GET", QStringLiteral("/tiles/{z}/{x}/{y}"));
    m_server.removeRoute("GET", QStringLiteral("/pictures/{name}"));
    m_server.removeRoute("POST", QStringLiteral("/api/v1/media/{id}/requests"));
    m_server.removeRoute("DELETE", QStringLiteral("/api/v1/media/{id}/requests"));
}

QJsonObject FakeContents::addPoll(const QString &chatId, const QString &senderId, const QString &question,
                                  const QStringList &options, bool multipleChoice)
{
    const QString id = QStringLiteral("p%1").arg(m_nextPoll++);
    QJsonArray list;
    // Option ids are built from the poll's id and count from 1, so they are unique across polls:
    // the second option of "p3" is "p3-o2".
    for (qsizetype i = 0; i < options.size(); ++i)
        list.append(QJsonObject{{"id", id + QStringLiteral("-o%1").arg(i + 1)},
                                {"text", options[i]},
                                {"votes", 0},
                                {"voted_by_me", false}});
    const QJsonObject poll{
        {"id", id},           {"question", question}, {"options", list}, {"multiple_choice", multipleChoice},
        {"anonymous", false}, {"total_voters", 0},    {"closed", false}, {"author_id", senderId}};
    m_polls.insert(id, poll);
    // The vote handler finds the chat to push to here rather than from the URL.
    m_pollChats.insert(id, chatId);
    return m_conversation.addMessage(chatId, senderId, QString(), {{"type", "poll"}, {"poll", poll}});
}

// Replaces the user's ballot and counts all ballots anew, so voting again moves a vote instead of
// adding one. An empty choice withdraws the ballot.
void FakeContents::recount(QJsonObject &poll, const QString &userId, const QStringList &optionIds)
{
    QHash<QString, QStringList> &ballots = m_ballots[poll.value("id").toString()];
    if (optionIds.isEmpty())
        ballots.remove(userId);
    else
        ballots.insert(userId, optionIds);
    QJsonArray options = poll.value("options").toArray();
    for (qsizetype i = 0; i < options.size(); ++i) {
        QJsonObject option = options[i].toObject();
        const QString id = option.value("id").toString();
        // Example: ballots {o1, o2} and {o2} give o1 one vote and o2 two, while "total_voters" is
        // 2, because it counts ballots and not votes.
        int votes = 0;
        for (const QStringList &ids : std::as_const(ballots))
            votes += ids.contains(id) ? 1 : 0;
        option.insert("votes", votes);
        options[i] = option;
    }
    // toArray() gave a copy, so the counts reach the poll only through this insert.
    poll.insert("options", options);
    poll.insert("total_voters", int(ballots.size()));
}

// Every vote by request counts as user "u1", whatever token it carries. Each accepted choice is
// also logged in m_votes, an empty one included.
FakeResponse FakeContents::vote(const FakeRequest &request)
{
    const QString pollId = request.param(QStringLiteral("poll"));
    if (!m_polls.contains(pollId))
        return FakeResponse::error(404, QStringLiteral("not_found"), QStringLiteral("No such poll"));
    QStringList ids;
    for (const QJsonValue &value : request.jsonObject().value("option_ids").toArray())
        ids.append(value.toString());
    m_votes.append(ids);
    QJsonObject &poll = m_polls[pollId];
    recount(poll, QStringLiteral("u1"), ids);
    // The caller's answer carries its own choice; the broadcast does not.
    QJsonObject mine = poll;
    QJsonArray options = mine.value("options").toArray();
    for (qsizetype i = 0; i < options.size(); ++i) {
        QJsonObject option = options[i].toObject();
        option.insert("voted_by_me", ids.contains(option.value("id").toString()));
        options[i] = option;
    }
    mine.insert("options", options);
    m_conversation.pushToChat(m_pollChats.value(pollId), QStringLiteral("poll.updated"), poll);
    return FakeResponse::data(mine);
}

// Casts a single-option vote as somebody other than "u1", numbered by the ballots so far: with
// none the voter is "voter-2", with one it is "voter-3". Nothing is logged in m_votes.
void FakeContents::voteAs(const QString &chatId, const QString &pollId, const QString &optionId)
{
    QJsonObject &poll = m_polls[pollId];
    recount(poll, QStringLiteral("voter-") + QString::number(m_ballots.value(pollId).size() + 2), {optionId});
    m_conversation.pushToChat(chatId, QStringLiteral("poll.updated"), poll);
}

// Registers the image before returning its address, so it can be fetched at once. The key includes
// ".png" because the route's {name} takes in the extension; using a name again replaces the
// picture.
QString FakeContents::pictureUrl(const QString &name, QSize size, const QColor &color)
{
    m_pictures.insert(name + QStringLiteral(".png"), FakeContentsParts::png(size, color));
    return m_server.origin() + QStringLiteral("/pictures/") + name + QStringLiteral(".png");
}
