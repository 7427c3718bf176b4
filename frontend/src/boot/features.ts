// The build's feature switches, read by the views. The live-call agenda stays
// off: its pane is hidden and its query never runs.
export const FEATURES = {
  claudeCli: true,
  codexCli: true,
  calendarIntegration: true,
  googleCalendar: true,
  microsoftCalendar: true,
  dictation: true,
  agent: true,
  sync: true,
  liveCall: false,
} as const;

export type Feature = keyof typeof FEATURES;
