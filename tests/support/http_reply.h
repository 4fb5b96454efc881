// What a libcurl request of a test brought back, and the callbacks that collect it.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace qvtest {

struct THttpReply
{
    long status = 0;
    std::string type;          // Content-Type
    std::string body;
    std::string authenticate;  // the WWW-Authenticate line, when one came
    std::string headers;       // every header line, as sent
};

// CURLOPT_WRITEFUNCTION: appends to the std::string given as CURLOPT_WRITEDATA.
inline size_t AppendBody(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One GET of url, or a POST of the body when one is given, or a HEAD, on a new connection.
inline THttpReply HttpRequest(const std::string& url, const std::string* post = nullptr, const char* method = "GET")
{
    THttpReply reply;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (std::string(method) == "HEAD")
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post->size()));
    }
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        reply.type = type ? type : "";
    }
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace qvtest
