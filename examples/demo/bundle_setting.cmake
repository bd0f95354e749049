# Writes the built-in resource "bundleSetting" from velqo-pack's packed.json, so the packaged
# hashes of the demo content are the build's.  -DPACKED=<packed.json> -DOUT=<bundleSetting.asset>
file(READ ${PACKED} records)
file(WRITE ${OUT} "{\"class\": \"GameBundleSetting\", \"data\": {\"bundles\": ${records}}}\n")
