// I/O controls of USB host controllers and hubs, and their records (packed).
#pragma once
#include "winioctl.h"
#include "usbspec.h"

// Defines the control codes and byte-exact records for asking USB host controllers and hubs about
// their ports. A caller gets the root hub's name from the controller, opens that hub, reads its
// node information for the port count, then queries each port by connection index. Names of
// downstream hubs lead further down the tree. Records are packed to one byte, and the assertions
// at the end pin the codes' and records' layouts.
#define HCD_GET_ROOT_HUB_NAME 258
// Shares 258 with HCD_GET_ROOT_HUB_NAME, so both build the same control code. The device the
// handle is open on, controller or hub, decides which request it is.
#define USB_GET_NODE_INFORMATION 258
#define USB_GET_NODE_CONNECTION_INFORMATION 259
#define USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION 260
#define USB_GET_NODE_CONNECTION_NAME 261
#define USB_GET_NODE_CONNECTION_DRIVERKEY_NAME 264

#define IOCTL_USB_GET_ROOT_HUB_NAME CTL_CODE(FILE_DEVICE_USB, HCD_GET_ROOT_HUB_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_INFORMATION CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_INFORMATION \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_INFORMATION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_NAME \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME \
  CTL_CODE(FILE_DEVICE_USB, USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, METHOD_BUFFERED, FILE_ANY_ACCESS)
// CTL_CODE puts the device type at bit 16 and the function at bit 2: 0x22 << 16 plus 259 << 2
// (0x40C) gives 0x22040C.
static_assert(IOCTL_USB_GET_ROOT_HUB_NAME == 0x220408 && IOCTL_USB_GET_NODE_CONNECTION_INFORMATION == 0x22040C &&
              IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION == 0x220410 &&
              IOCTL_USB_GET_NODE_CONNECTION_NAME == 0x220414 && IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME == 0x220420);

typedef enum _USB_HUB_NODE { UsbHub, UsbMIParent } USB_HUB_NODE;
// The values follow from the order, 0 to 8, so a new name may only go at the end. A zero-filled
// record reads as NoDeviceConnected.
typedef enum _USB_CONNECTION_STATUS {
  NoDeviceConnected,
  DeviceConnected,
  DeviceFailedEnumeration,
  DeviceGeneralFailure,
  DeviceCausedOvercurrent,
  DeviceNotEnoughPower,
  DeviceNotEnoughBandwidth,
  DeviceHubNestedTooDeeply,
  DeviceInLegacyHub
} USB_CONNECTION_STATUS;

#pragma pack(push, 1)
typedef struct _USB_HUB_DESCRIPTOR {
  UCHAR bDescriptorLength;
  UCHAR bDescriptorType;
  UCHAR bNumberOfPorts;
  // Lies at the odd offset 3 because of the packing. Read it through the structure, since a plain
  // USHORT pointer to it would be misaligned.
  USHORT wHubCharacteristics;
  UCHAR bPowerOnToPowerGood;
  UCHAR bHubControlCurrent;
  // Holds two bitmaps back to back, removable ports and then port power. 64 bytes cover the
  // largest case, 255 ports: 32 bytes for each map. With fewer ports the second map starts
  // earlier, at byte 1 for 4 ports.
  UCHAR bRemoveAndPowerMask[64];
} USB_HUB_DESCRIPTOR, *PUSB_HUB_DESCRIPTOR;

typedef struct _USB_HUB_INFORMATION {
  USB_HUB_DESCRIPTOR HubDescriptor;
  BOOLEAN HubIsBusPowered;
} USB_HUB_INFORMATION, *PUSB_HUB_INFORMATION;

typedef struct _USB_MI_PARENT_INFORMATION {
  ULONG NumberOfInterfaces;
} USB_MI_PARENT_INFORMATION, *PUSB_MI_PARENT_INFORMATION;

typedef struct _USB_NODE_INFORMATION {
  // Tells which member of the union is valid: HubInformation for UsbHub, MiParentInformation for
  // UsbMIParent.
  USB_HUB_NODE NodeType;
  union {
    USB_HUB_INFORMATION HubInformation;
    USB_MI_PARENT_INFORMATION MiParentInformation;
  } u;
} USB_NODE_INFORMATION, *PUSB_NODE_INFORMATION;

typedef struct _USB_PIPE_INFO {
  USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
  ULONG ScheduleOffset;
} USB_PIPE_INFO, *PUSB_PIPE_INFO;

// ConnectionIndex is 1-based; the pipe information of the open pipes
// (USB_PIPE_INFO each) follows the record.
typedef struct _USB_NODE_CONNECTION_INFORMATION {
  // Set by the caller to choose the port; valid values run from 1 to the hub's bNumberOfPorts.
  ULONG ConnectionIndex;
  USB_DEVICE_DESCRIPTOR DeviceDescriptor;
  UCHAR CurrentConfigurationValue;
  BOOLEAN LowSpeed;
  BOOLEAN DeviceIsHub;
  USHORT DeviceAddress;
  // Sizes the trailing array: with 2 open pipes the data takes 35 + 2 * 11 = 57 bytes.
  ULONG NumberOfOpenPipes;
  USB_CONNECTION_STATUS ConnectionStatus;
} USB_NODE_CONNECTION_INFORMATION, *PUSB_NODE_CONNECTION_INFORMATION;

// Names: ActualLength is the size in bytes the whole record needs.
typedef struct _USB_ROOT_HUB_NAME {
  // A first call with just the fixed record learns this size, and a second passes a buffer that
  // large. A 10-character name with its terminator needs 4 + 22 = 26 bytes.
  ULONG ActualLength;
  WCHAR RootHubName[1];
} USB_ROOT_HUB_NAME, *PUSB_ROOT_HUB_NAME;

typedef struct _USB_NODE_CONNECTION_NAME {
  ULONG ConnectionIndex;
  // Counts from the start of the record, so the 8 bytes before NodeName are included and must be
  // subtracted to get the name's own bytes.
  ULONG ActualLength;
  WCHAR NodeName[1];
} USB_NODE_CONNECTION_NAME, *PUSB_NODE_CONNECTION_NAME;

typedef struct _USB_NODE_CONNECTION_DRIVERKEY_NAME {
  ULONG ConnectionIndex;
  ULONG ActualLength;
  WCHAR DriverKeyName[1];
} USB_NODE_CONNECTION_DRIVERKEY_NAME, *PUSB_NODE_CONNECTION_DRIVERKEY_NAME;

// A descriptor request through a hub port: wValue is the descriptor type in
// the high byte and its index in the low byte; the descriptor follows.
typedef struct _USB_DESCRIPTOR_REQUEST {
  ULONG ConnectionIndex;
  struct {
    UCHAR bmRequest;
    UCHAR bRequest;
    // For example, configuration descriptor 0 (type 2) is 0x0200, and string descriptor 1 (type 3)
    // is 0x0301.
    USHORT wValue;
    USHORT wIndex;
    // Counts only the descriptor bytes after this 12-byte record, so the buffer needs 12 +
    // wLength: 21 bytes for a 9-byte configuration header.
    USHORT wLength;
  } SetupPacket;
} USB_DESCRIPTOR_REQUEST, *PUSB_DESCRIPTOR_REQUEST;
#pragma pack(pop)

// The packed offsets below count on 4-byte enums; a compiler option that shortens enums would
// shift the union in USB_NODE_INFORMATION.
static_assert(sizeof(USB_HUB_NODE) == 4 && sizeof(USB_CONNECTION_STATUS) == 4);
static_assert(sizeof(USB_HUB_DESCRIPTOR) == 71 && offsetof(USB_HUB_DESCRIPTOR, bNumberOfPorts) == 2 &&
              offsetof(USB_HUB_DESCRIPTOR, wHubCharacteristics) == 3 &&
              offsetof(USB_HUB_DESCRIPTOR, bRemoveAndPowerMask) == 7);
static_assert(sizeof(USB_HUB_INFORMATION) == 72 && offsetof(USB_HUB_INFORMATION, HubIsBusPowered) == 71);
static_assert(sizeof(USB_NODE_INFORMATION) == 76 && offsetof(USB_NODE_INFORMATION, u) == 4);
static_assert(sizeof(USB_PIPE_INFO) == 11 && offsetof(USB_PIPE_INFO, ScheduleOffset) == 7);
// Natural alignment would move DeviceAddress from 25 to 26 and everything after it, so this fails
// if the packing is lost.
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION) == 35 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor) == 4 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, CurrentConfigurationValue) == 22 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, LowSpeed) == 23 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub) == 24 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceAddress) == 25 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, NumberOfOpenPipes) == 27 &&
              offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus) == 31);
static_assert(sizeof(USB_ROOT_HUB_NAME) == 6 && offsetof(USB_ROOT_HUB_NAME, RootHubName) == 4);
static_assert(sizeof(USB_NODE_CONNECTION_NAME) == 10 && offsetof(USB_NODE_CONNECTION_NAME, ActualLength) == 4 &&
              offsetof(USB_NODE_CONNECTION_NAME, NodeName) == 8);
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10 &&
              offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName) == 8);
static_assert(sizeof(USB_DESCRIPTOR_REQUEST) == 12 && offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket) == 4 &&
              offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket.wValue) == 6 &&
              offsetof(USB_DESCRIPTOR_REQUEST, SetupPacket.wLength) == 10);
