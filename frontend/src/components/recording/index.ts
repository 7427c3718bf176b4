// The live recording in the title bar: the outlook store, the capsule and its menu.
export * from './outlook';
export * from './wording';
export { RecordingCapsule } from './RecordingCapsule';
export { RecordingMenu, type RecordingActions, type RecordingMenuProps } from './RecordingMenu';
