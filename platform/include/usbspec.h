// USB standard descriptors (packed, as on the wire).
#pragma once
#include "wintypes.h"

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05
#define USB_ENDPOINT_DIRECTION_MASK 0x80
// Gives the masked bit itself, not 1, so test it for nonzero: address 0x81 yields 0x80 and address
// 0x02 yields 0.
#define USB_ENDPOINT_DIRECTION_IN(addr) ((addr) & USB_ENDPOINT_DIRECTION_MASK)
// Negates the masked bit, so it yields 1 for address 0x02 and 0 for address 0x81.
#define USB_ENDPOINT_DIRECTION_OUT(addr) (!((addr) & USB_ENDPOINT_DIRECTION_MASK))
// Mask an endpoint's bmAttributes with this before comparing: isochronous endpoints use higher
// bits too, so 0x0D & 0x03 gives 0x01.
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

#pragma pack(push, 1)
typedef struct _USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  // The three i* fields are string descriptor indexes; 0 means the device has no such string.
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;

// The odd length depends on the packing: with natural alignment the size would round up from 9 to
// 10.
typedef struct _USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  // Counts this descriptor plus the interface, endpoint and class descriptors that follow it, so a
  // reader can fetch 9 bytes first and then the full length.
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  // Counted in 2 mA units below SuperSpeed, so 50 means 100 mA.
  UCHAR MaxPower;
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR;

typedef struct _USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  // Leaves out endpoint 0, so 0 is valid for an interface that uses just the control pipe.
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR;

typedef struct _USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  // Bit 7 is the direction and the low four bits are the endpoint number: 0x81 is IN endpoint 1.
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
} USB_ENDPOINT_DESCRIPTOR, *PUSB_ENDPOINT_DESCRIPTOR;
#pragma pack(pop)

static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18 && offsetof(USB_DEVICE_DESCRIPTOR, bcdUSB) == 2 &&
              offsetof(USB_DEVICE_DESCRIPTOR, bMaxPacketSize0) == 7 && offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8 &&
              offsetof(USB_DEVICE_DESCRIPTOR, idProduct) == 10 && offsetof(USB_DEVICE_DESCRIPTOR, bcdDevice) == 12 &&
              offsetof(USB_DEVICE_DESCRIPTOR, iManufacturer) == 14 &&
              offsetof(USB_DEVICE_DESCRIPTOR, bNumConfigurations) == 17);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9 && offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength) == 2 &&
              offsetof(USB_CONFIGURATION_DESCRIPTOR, bNumInterfaces) == 4 &&
              offsetof(USB_CONFIGURATION_DESCRIPTOR, bmAttributes) == 7 && offsetof(USB_CONFIGURATION_DESCRIPTOR, MaxPower) == 8);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9 && offsetof(USB_INTERFACE_DESCRIPTOR, bNumEndpoints) == 4 &&
              offsetof(USB_INTERFACE_DESCRIPTOR, bInterfaceClass) == 5 && offsetof(USB_INTERFACE_DESCRIPTOR, iInterface) == 8);
// Unpacked, wMaxPacketSize would force a size of 8 and a descriptor walk by sizeof would drift by
// one byte.
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7 && offsetof(USB_ENDPOINT_DESCRIPTOR, bEndpointAddress) == 2 &&
              offsetof(USB_ENDPOINT_DESCRIPTOR, bmAttributes) == 3 &&
              offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) == 4 && offsetof(USB_ENDPOINT_DESCRIPTOR, bInterval) == 6);
