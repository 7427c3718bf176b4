// Engine health for the views: the download state, the record readiness rule,
// the health notices and the audio level meter.
export * from './downloads';
export * from './readiness';
export * from './notices';
export * from './levels';
export * from './meter';
export { HealthNotices, raiseNotice, type ClearSelections } from './HealthNotices';
export { LevelMeter } from './LevelMeter';
