// Replaced by the application spine.
namespace {
[[maybe_unused]] int g_placeholder = 0;
}
