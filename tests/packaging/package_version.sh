# Sourced by the package builds, with $archive (a source archive, orbelle-UPSTREAM.tar.gz) and $src
# (the tree whose debian/ they take): sets upstream, the archive's version, and version, the
# packages'. The archive of a release is the version debian/changelog names; a snapshot's
# (source_version.sh) is built as that version's snapshot, UPSTREAM-1, the change log's one entry
# taken for it (debian_version_for_archive), so that the packages too say which content they hold.
upstream=$(basename "$archive" .tar.gz)
upstream=${upstream#orbelle-}
changelog_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
case "$upstream" in
  "${changelog_version%-*}") version=$changelog_version ;;
  "${changelog_version%-*}+git"*) version=$upstream-1 ;;
  *) echo "FAIL: $archive is neither version ${changelog_version%-*} nor a snapshot after it"; exit 1 ;;
esac

# debian_version_for_archive TREE: TREE/debian/changelog names the packages' version.
debian_version_for_archive() {
  [ "$version" = "$changelog_version" ] && return 0
  sed -i "1s/^orbelle ($changelog_version)/orbelle ($version)/" "$1/debian/changelog"
  [ "$(dpkg-parsechangelog -l "$1/debian/changelog" -S Version)" = "$version" ] ||
    { echo "cannot name the snapshot $version in $1/debian/changelog"; return 1; }
}
