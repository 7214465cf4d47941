#include "services/links/ShareIntake.h"

ShareIntake &ShareIntake::instance()
{
    static ShareIntake intake;
    return intake;
}

std::function<bool()> &ShareIntake::isSupported()
{
    static std::function<bool()> supported = [] { return false; };
    return supported;
}

QCoro::Task<> ShareIntake::start()
{
    const std::function<bool()> &supported = isSupported();
    if (!supported || !supported())
        co_return;
    // A platform that shares into apps hands its content to offer(); none
    // that this build runs on does, so there is no source to start.
    co_return;
}

void ShareIntake::offer(SharedContent content)
{
    m_content = std::move(content);
    emit changed();
}

std::optional<SharedContent> ShareIntake::take()
{
    if (!m_content)
        return std::nullopt;
    std::optional<SharedContent> taken = std::exchange(m_content, std::nullopt);
    emit changed();
    return taken;
}
