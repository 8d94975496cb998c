// The web engine module: what HtmlView loads at the first web pane.
#include <QObject>

#include "platform/html/HtmlEngine.h"
#include "platform/html/engine/WebEngineView.h"

namespace kal {

class WebEngineModule : public QObject, public HtmlEngineFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KAL_HTML_ENGINE_FACTORY_IID)
    Q_INTERFACES(kal::HtmlEngineFactory)
public:
    HtmlEngine* Create(QWidget* parent, HtmlEngineHost* host,
                       const HtmlEngine::Setup& setup) override {
        return new WebEngineView(parent, host, setup);
    }
};

}  // namespace kal

#include "WebEngineModule.moc"
