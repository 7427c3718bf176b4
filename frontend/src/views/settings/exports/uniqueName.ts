// A new item's name made unique among the names already taken, by appending
// " 2", " 3" and so on (the first free one).
//
//   uniqueName('New template', ['New template', 'New template 2']) === 'New template 3'

export function uniqueName(name: string, taken: readonly string[]): string {
  const used = new Set(taken);
  if (!used.has(name)) return name;
  for (let n = 2; ; n++) if (!used.has(`${name} ${n}`)) return `${name} ${n}`;
}
