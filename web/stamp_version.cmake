# Writes the page's templates into OUT with @KLOT_PAGE_VERSION@ set to the first 16 hex digits of
# a SHA-256 over the files in HASHED. Run as: cmake -DHASHED=a|b -DTEMPLATES=c|d -DOUT=dir -P ...
string(REPLACE "|" ";" hashed "${HASHED}")
string(REPLACE "|" ";" templates "${TEMPLATES}")
set(digests "")
foreach(file IN LISTS hashed)
    file(SHA256 ${file} digest)
    string(APPEND digests ${digest})
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 KLOT_PAGE_VERSION)
foreach(template IN LISTS templates)
    get_filename_component(name ${template} NAME)
    file(READ ${template} text)
    string(CONFIGURE "${text}" text @ONLY)
    file(WRITE ${OUT}/${name} "${text}") # written every time, so that make sees it new
endforeach()
