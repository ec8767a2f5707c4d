// Cabinet wire frames: the input is the bytes of a package's cabinet file. Only configuration errors may leave
// the reader.
//
// The seed corpus is made by fuzz/corpus/cabinet_geometry.py.

#include "core/preset/exception.h"
#include "core/preset/jsonreaders.h"
#include "fuzz/fuzzinput.h"
#include "logic/speakerlib/geomjsonrenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Tav::GeomJsonRenderer renderer(Ost::parseJsonObject(OstFuzz::bytes(data, size), "cab.json"));
        float sum = 0.0f;
        for (const Tav::GeomJsonRenderer::Edge &edge : renderer.edges())
            sum += edge[0][0] + edge[1][2];
        (void)sum;
    } catch (const Ost::ConfigurationError &) {
    }
    return 0;
}
