#pragma once

#include "HttpMessage.h"

namespace sim {

class GitHubSimulator;

// The mutators of GitHubSimulator over HTTP below /_sim/, JSON in and out, so scripts and curl
// can steer a simulator running as its own process. Endpoints: README.md.
class ControlApi {
public:
    static HttpResponse handle(GitHubSimulator& simulator, const HttpRequest& request);
};

} // namespace sim
