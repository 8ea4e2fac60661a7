# Writes the service worker with the site's build in its cache's name, so that a new build is
# a new service worker, which keeps the new files whole beside the old before it takes over.
#   cmake -DIN=sw.js -DOUT=site/sw.js -DSITE=site -DNAMES=a,b,c -P stamp_sw.cmake
string(REPLACE "," ";" names "${NAMES}")
set(all "")
foreach(name ${names})
  file(SHA256 ${SITE}/${name} h)
  string(APPEND all "${name} ${h}\n")
endforeach()
string(SHA256 id "${all}")
string(SUBSTRING ${id} 0 16 id)
file(READ ${IN} text)
string(REPLACE "@SITE_BUILD@" "${id}" text "${text}")
file(WRITE ${OUT} "${text}")
