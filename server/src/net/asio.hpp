#pragma once
// Names the network files share. Only net/ includes Asio and Beast: they are
// expensive to compile.
#include <utility>  // Asio 1.74 uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace halvo_server {

namespace beast = boost::beast;
namespace beast_http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

}  // namespace halvo_server
