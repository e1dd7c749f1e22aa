# The app icon beside the app, for desktop entries that name it by path.
install -m 0644 "$QB_ROOT/assets/icons/Quillbarrow.svg" "$resources/Quillbarrow.svg"
