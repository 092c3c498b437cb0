#!/bin/sh
# source_version.sh SOURCE_DIR: the version that names the source archive of SOURCE_DIR's work
# tree. At a release, the commit that last changed packaging/changelog, with nothing changed since
# but debian/, it is the project's version; any other content is a snapshot, named as Debian names
# them after the release it follows: VERSION+gitYYYYMMDD.COMMIT, the last commit's date and
# abbreviated hash, and for changes not yet committed the abbreviated hash of their tree too. So
# no two contents share a name. Outside a git work tree, the project's version.
set -eu
src=$1
version=$(sed -n 's/^project(Orbelle VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "source_version.sh: no version in $src/CMakeLists.txt" >&2; exit 1; }
cd "$src"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "$version"
  exit 0
fi
head=$(git rev-parse HEAD)
release=$(git log -1 --format=%H -- packaging/changelog)
if git diff --quiet HEAD -- . ':!debian'; then
  # Nothing uncommitted: the release itself, or a snapshot of the commits after it.
  if [ -z "$(git diff --name-only "$release" HEAD -- . ':!debian')" ]; then
    echo "$version"
    exit 0
  fi
  extra=
else
  extra=.$(git stash create | xargs -I{} git rev-parse --short=7 '{}^{tree}')
fi
day=$(TZ=UTC git log -1 --date=format-local:%Y%m%d --format=%cd)
echo "$version+git$day.$(git rev-parse --short=7 "$head")$extra"
