// Requests of the hub through a client of the caller's own. On the main thread a request handles
// the program's events while it waits, and another handler may then send through the hub's
// HttpClient: a caller that waits on its answer (a help-desk ticket, an error report, the network
// test) has its own client, so that neither request is lost to the other as "busy".
#pragma once

#include <memory>
#include <string>
#include <vector>

class THttpClient;
class TUtility;

// A client with the hub client's proxy, trusted authorities, time-out and answer cap.
std::unique_ptr<THttpClient> NewHubHttpClient(const TUtility& hub);
// TUtility::HttpGetToStream through that client: its status and body stay there.
bool HubGetToStream(TUtility& hub, THttpClient& client, const std::string& url,
                    const std::vector<std::string>* parameters, bool noTimeout, int timeout, int waitInterval);
