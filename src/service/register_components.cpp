#include "service/register_components.h"

#include "service/analysis_request.h"
#include "service/login_manager.h"

namespace kzc::service {

void registerServiceComponents(engine::ComponentRegistry& r) {
    r.add<LoginManager>();
    r.add<AnalysisRequest>();

    r.method<LoginManager>("LoginButtonClicked", &LoginManager::LoginButtonClicked);
    r.method<LoginManager>("CloseMsgPanel", &LoginManager::CloseMsgPanel);
    r.method<LoginManager>("emailFindClicked", &LoginManager::emailFindClicked);
    r.method<LoginManager>("passwordRegisterClicked", &LoginManager::passwordRegisterClicked);
    r.method<LoginManager>("memberClicked", &LoginManager::memberClicked);
    r.method<LoginManager>("helpClicked", &LoginManager::helpClicked);
    r.method<AnalysisRequest>("GiveUpUpload", &AnalysisRequest::GiveUpUpload);
}

}  // namespace kzc::service
