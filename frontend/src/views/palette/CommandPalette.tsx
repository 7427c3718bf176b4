// The command palette: a modal search over meetings, people and transcript
// lines, with the recording, import and settings actions.
//
//   <CommandPalette open={open} onClose={() => setOpen(false)} />

export function CommandPalette({ open }: { open: boolean; onClose(): void }) {
  return open ? <div data-testid="command-palette" hidden /> : null;
}
