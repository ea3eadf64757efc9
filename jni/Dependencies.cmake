# The phone build's third-party sources, pinned. jni/fetch-deps clones each
# at its tag into jni/deps/<name> and records the commit it got in
# jni/deps.lock; later fetches must get the same commits.
#   name        repository                                        tag
set(KAVREL_PHONE_DEPS
  "SDL2|https://github.com/libsdl-org/SDL.git|release-2.30.9"
  "SDL2_image|https://github.com/libsdl-org/SDL_image.git|release-2.8.2"
  "SDL2_mixer|https://github.com/libsdl-org/SDL_mixer.git|release-2.8.0"
  "SDL2_ttf|https://github.com/libsdl-org/SDL_ttf.git|release-2.22.0"
  "rapidjson|https://github.com/Tencent/rapidjson.git|v1.1.0"
  # curl's TLS on the phone: Mbed TLS, a small CMake-built library; the
  # system's certificate store is read through CURLOPT_CAPATH
  "mbedtls|https://github.com/Mbed-TLS/mbedtls.git|v3.6.2"
  "curl|https://github.com/curl/curl.git|curl-8_10_1"
)
