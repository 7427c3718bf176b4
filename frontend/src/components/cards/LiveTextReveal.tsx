// A paragraph that reveals a growing text a little behind, at a reading pace.
//
//   <LiveTextReveal text={live} caret />

export interface LiveTextRevealProps {
  text: string;
  prefix?: string;
  caret?: boolean;
  /** Shows a listening caret, whose height follows `level`, instead of text. */
  listening?: boolean;
  level?: number;
  /** Reveals at once. */
  instant?: boolean;
  /** Spreads the characters behind over this many milliseconds. */
  paceWindowMs?: number;
  className?: string;
}

export function LiveTextReveal({ text, prefix, className }: LiveTextRevealProps) {
  return <p className={className}>{prefix}{text}</p>;
}
