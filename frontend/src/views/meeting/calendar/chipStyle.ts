// The look of the eyebrow's small chips.
export const chipClass =
  'inline-flex h-5 items-center gap-1 rounded-full border border-line px-2 text-2xs font-medium text-ink-2 hover:bg-hover hover:text-ink disabled:opacity-50';
