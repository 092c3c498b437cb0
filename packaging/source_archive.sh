#!/bin/sh
# source_archive.sh SOURCE_DIR ARCHIVE.tar.gz: the files git tracks in SOURCE_DIR's work tree, as
# they are there now, under one folder named after the archive. Every file carries the time of
# the last commit, so that the same files give the same bytes. The Debian packaging, debian/, is
# left out: the Debian source package carries it beside this archive, its .orig.tar.gz.
set -eu
src=$1
archive=$(realpath -m "$2")
name=$(basename "$archive" .tar.gz)
cd "$src"
date=$(git log -1 --format=%cI)
# Changes not yet committed go in through a commit of their own that no branch holds; with none,
# it is the last commit.
tree=$(GIT_AUTHOR_NAME=orbelle GIT_AUTHOR_EMAIL=orbelle@example.org GIT_AUTHOR_DATE="$date" \
       GIT_COMMITTER_NAME=orbelle GIT_COMMITTER_EMAIL=orbelle@example.org GIT_COMMITTER_DATE="$date" \
       git stash create)
git -c tar.umask=0022 archive --format=tar.gz --prefix="$name/" -o "$archive" "${tree:-HEAD}" -- . ':!debian'
